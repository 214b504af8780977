#!/usr/bin/env bash
# Builds the Debian packages from debian/ and checks them with lintian:
#
#   scripts/debian-packages.sh [OUTDIR]      (default: build-deb)
#
# The source tree (the files git tracks) is copied to
# OUTDIR/inkband-VERSION and built there with dpkg-buildpackage, so that
# nothing is written beside or into the work tree; the .deb files, the
# .changes and lintian's report (OUTDIR/lintian.txt) land in OUTDIR. Fails
# when the build fails, when debian/changelog's version is not the project's,
# or when lintian finds an error. Needs debhelper, lintian and the build
# dependencies (scripts/install-deps.sh all).
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mkdir -p "${1:-build-deb}" && cd "${1:-build-deb}" && pwd)

version=$(sed -n 's/^project(inkband VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
changelog=$(dpkg-parsechangelog -S Version)
if [ "$version" != "$changelog" ]; then
  echo "debian/changelog is at $changelog, the project at $version: add a changelog entry" >&2
  exit 1
fi

src=$out/inkband-$version
rm -rf "$src" "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' --exclude=./out -cf - . | tar -xf - -C "$src"
fi

# Debian's build and check tools run with the system's own programs: shims
# of a user's language-version manager (pyenv and the like) ahead of
# /usr/bin in PATH would answer for the system's python3 and perl, and their
# messages have ended up inside the packages' control files.
export PATH=/usr/sbin:/usr/bin:/sbin:/bin

echo "building the packages in $src"
(cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" \
  dpkg-buildpackage -b -us -uc >"$out/build.log" 2>&1) || {
  tail -n 60 "$out/build.log" >&2
  echo "dpkg-buildpackage failed (log: $out/build.log)" >&2
  exit 1
}
rm -rf "$src"

changes=$(ls "$out"/inkband_"$version"_*.changes)
for deb in "$out"/*.deb; do
  echo "== $(basename "$deb")"
  dpkg-deb -c "$deb" | awk '{print "   " $1, $6, $7, $8}' | grep -v '/$' || true
done

# Errors fail the build; warnings and the rest are shown.
lintian --fail-on error --display-info "$changes" >"$out/lintian.txt" 2>&1 || {
  cat "$out/lintian.txt" >&2
  echo "lintian found errors" >&2
  exit 1
}
echo "== lintian"
if [ -s "$out/lintian.txt" ]; then cat "$out/lintian.txt"; else echo "   no tags"; fi
