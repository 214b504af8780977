#!/usr/bin/env python3
"""Copies and a printer's ICC output profile, as users reach them:

  settings_test.py APP INKBAND WORKDIR

starts APP on 127.0.0.1 (every file under WORKDIR, the profile directory
too) and checks:

- copies: every document format printed with copies=2 gives its pages twice,
  in order, the same pages as one copy; the submit sub-command's -n and
  -o copies do the same; bad numbers of copies are refused, through IPP and
  by submit, with the range, and nothing prints; copies-supported is 1-99
  for every format;
- the profile: the printer offers the profile directory's profiles and
  "none"; an administrator (the local socket) sets one with
  Set-Printer-Attributes, the next job prints differently, the choice
  survives a restart, a job may name one itself; values that are not among
  the choices (paths, missing files) are refused and change nothing; a
  broken profile or one of the wrong class ends the job with the reason and
  prints nothing.

Who may set the profile (administrators only, on IPP and the web page) is in
security_test.py.
"""
import json
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ipp  # noqa: E402
from stress import Failure, Outputs, Server, check, log, make_documents  # noqa: E402

GS_PROFILES = "/usr/share/color/icc/ghostscript"
BAD_VALUE = 0x040B  # client-error-attributes-or-values-not-supported


def page_summaries(inkband, path):
    """Each page of a stream as `inkband dump` describes it, without its place."""
    out = subprocess.run([inkband, "dump", "--json", path], capture_output=True, text=True)
    check(out.returncode == 0, "inkband dump %s: %s" % (path, out.stderr))
    pages = json.loads(out.stdout)["pages"]
    return [{k: v for k, v in p.items() if k not in ("page", "offset")} for p in pages]


class Jobs:
    """Prints on one printer and waits for each job's end."""

    def __init__(self, server, outs, printer):
        self.server, self.outs, self.printer, self.count = server, outs, printer, 0

    def print(self, fmt, data, extra=()):
        """(job state, message, output path) of a new job."""
        self.count += 1
        name = "job%03d" % self.count
        status, job_id = self.server.print_job(self.printer, name, fmt, data, extra)
        check(status == 0 and job_id, "Print-Job %s: status 0x%x" % (name, status))
        state, _, message = self.server.wait_job(self.printer, job_id, time.time() + 300)
        return state, message, self.outs.path(self.printer, name)


def printer_attrs(server, printer, *names, fmt=None):
    groups = [(ipp.OPERATION, ipp.text(ipp.KEYWORD, "requested-attributes", n)) for n in names]
    if fmt:
        groups.append((ipp.OPERATION, ipp.text(ipp.MIME, "document-format", fmt)))
    return server.call("Get-Printer-Attributes", "inkjet", groups)[1]


def copies_cases(server, jobs, inkband, work, docs):
    # A printer stream too: the first raster job's output.
    state, message, first = jobs.print("image/pwg-raster", docs[0][2])
    check(state == 9, "the first job: state %d %s" % (state, message))
    stream = open(first, "rb").read()
    formats = [(kind, fmt, data) for kind, fmt, data, _ in docs] + \
        [("stream", "application/vnd.inkband", stream)]
    singles = {}
    for kind, fmt, data in formats:
        state1, message1, one = jobs.print(fmt, data)
        state2, message2, two = jobs.print(fmt, data, [("copies", ipp.integer(ipp.INTEGER, "copies", 2))])
        check(state1 == 9 and state2 == 9, "%s: states %d %d (%s %s)" % (kind, state1, state2, message1, message2))
        single = singles[kind] = page_summaries(inkband, one)
        check(page_summaries(inkband, two) == single * 2,
              "%s with copies=2: not its %d pages twice in order" % (kind, len(single)))
        log("copies: %s, %d page(s) once, twice with copies=2" % (kind, len(single)))
    check(open(jobs.outs.path("inkjet", "job%03d" % jobs.count), "rb").read() == stream * 2,
          "a printer stream's two copies are not the stream twice")

    # copies-supported: every format, raster too (PAPPL alone says 1-1 there).
    for fmt in (None, "image/pwg-raster", "image/urf", "image/png"):
        got = printer_attrs(server, "inkjet", "copies-supported", fmt=fmt).get("copies-supported")
        check(got == [(ipp.RANGE, (1).to_bytes(4, "big") + (99).to_bytes(4, "big"))],
              "copies-supported for %s: %r" % (fmt, got))

    # Bad numbers of copies through IPP: refused with the range.
    png = docs[2][2]
    bad = [("zero", ipp.integer(ipp.INTEGER, "copies", 0)),
           ("too many", ipp.integer(ipp.INTEGER, "copies", 100)),
           ("negative", ipp.integer(ipp.INTEGER, "copies", -3)),
           ("two values", ipp.integer(ipp.INTEGER, "copies", 2) + ipp.value(ipp.INTEGER, (3).to_bytes(4, "big"))),
           ("a keyword", ipp.text(ipp.KEYWORD, "copies", "two"))]
    for op in ("Validate-Job", "Print-Job"):
        for what, attr in bad:
            status, attrs = server.call(op, "inkjet", [
                (ipp.OPERATION, ipp.text(ipp.MIME, "document-format", "image/png")), (ipp.JOB, attr)],
                png if op == "Print-Job" else b"")
            message = " ".join(ipp.strings(attrs, "status-message"))
            check(status == BAD_VALUE and "1 to 99" in message and "job-id" not in attrs,
                  "%s with copies %s: status 0x%x '%s'" % (op, what, status or 0, message))

    # The submit sub-command: -n and -o copies print that many; bad numbers
    # are refused before anything is sent.
    path = os.path.join(work, "docs", "d.png")
    for args in (["-n", "2"], ["-o", "copies=2"], ["-o", "media=iso_a5_148x210mm copies=2"]):
        before = set(os.listdir(os.path.join(work, "out-inkjet")))
        r = subprocess.run([server.app, "submit", "-d", "inkjet", "-o", "job-name=cli",
                            "-o", "print-quality=draft", "-o", "printer-resolution=300dpi",
                            "-o", "media=iso_a5_148x210mm"] + args + [path],
                           capture_output=True, text=True, env=server.env, timeout=120)
        check(r.returncode == 0, "submit %s: exit %d %s" % (" ".join(args), r.returncode, r.stderr))
        deadline = time.time() + 120
        new = []
        while time.time() < deadline:
            new = sorted(set(os.listdir(os.path.join(work, "out-inkjet"))) - before)
            if new and server.call("Get-Jobs", "inkjet")[1].get("job-id") is None:
                break
            time.sleep(0.3)
        check(len(new) == 1, "submit %s: outputs %s" % (" ".join(args), new))
        out = os.path.join(work, "out-inkjet", new[0])
        check(page_summaries(inkband, out) == singles["png"] * 2, "submit %s: not the page twice" % " ".join(args))
    for args in (["-n", "0"], ["-n", "100"], ["-n", "1.5"], ["-o", "copies=two"], ["-o", "copies="]):
        before = os.listdir(os.path.join(work, "out-inkjet"))
        r = subprocess.run([server.app, "submit", "-d", "inkjet"] + args + [path],
                           capture_output=True, text=True, env=server.env, timeout=120)
        check(r.returncode != 0 and "1 to 99" in r.stderr,
              "submit %s: exit %d '%s'" % (" ".join(args), r.returncode, r.stderr.strip()))
        time.sleep(0.5)
        check(os.listdir(os.path.join(work, "out-inkjet")) == before,
              "submit %s printed something" % " ".join(args))
    log("copies: -n and -o copies print twice; bad numbers refused through IPP and by submit")


def set_profile(server, value):
    """Set-Printer-Attributes as an administrator: (status, message)."""
    status, attrs = server.call("Set-Printer-Attributes", "inkjet", [
        (ipp.PRINTER, ipp.text(ipp.KEYWORD, "inkband-icc-profile-default", value))], admin=True)
    return status, " ".join(ipp.strings(attrs, "status-message"))


def profile_default(server):
    got = ipp.strings(printer_attrs(server, "inkjet", "inkband-icc-profile-default"),
                      "inkband-icc-profile-default")
    return got[0] if got else None


def profile_cases(server, jobs, docs):
    png = docs[2][2]
    supported = ipp.strings(printer_attrs(server, "inkjet", "inkband-icc-profile-supported"),
                            "inkband-icc-profile-supported")
    check(supported == ["none", "broken.icc", "cmyk.icc", "rgb.icc"],
          "inkband-icc-profile-supported: %r" % supported)
    check(profile_default(server) == "none", "the default profile is %r" % profile_default(server))

    state, message, plain = jobs.print("image/png", png)
    check(state == 9, "a job with no profile: state %d %s" % (state, message))
    plain = open(plain, "rb").read()
    status, message = set_profile(server, "cmyk.icc")
    check(status == 0 and profile_default(server) == "cmyk.icc",
          "setting cmyk.icc: status 0x%x '%s'" % (status, message))
    state, message, path = jobs.print("image/png", png)
    profiled = open(path, "rb").read()
    check(state == 9 and profiled and profiled != plain,
          "a job with the profile: state %d %s, %s" % (state, message,
                                                        "same stream" if profiled == plain else "differs"))

    # Not among the choices: refused, the default stays.
    for value in ("../cmyk.icc", "/usr/share/color/icc/ghostscript/default_cmyk.icc", "missing.icc",
                  "Upper.icc", "notes.txt", ""):
        status, message = set_profile(server, value)
        check(status == BAD_VALUE and "inkband-icc-profile-default" in message,
              "setting %r: status 0x%x '%s'" % (value, status, message))
        check(profile_default(server) == "cmyk.icc", "setting %r changed the default" % value)

    # Profiles that cannot be used end the job with the reason.
    for value, why in (("rgb.icc", "CMYK"), ("broken.icc", "")):
        status, _ = set_profile(server, value)
        check(status == 0, "setting %s: 0x%x" % (value, status))
        state, message, path = jobs.print("image/png", png)
        check(state == 8 and "inkband-icc-profile=" + value in message and why in message,
              "a job with %s: state %d '%s'" % (value, state, message))
        check(not os.path.exists(path) or os.path.getsize(path) == 0, "a job with %s printed" % value)
    check(server.alive(), "the server died on a bad profile")

    # A job may name a profile among the choices itself.
    set_profile(server, "none")
    state, message, path = jobs.print("image/png", png, [
        ("inkband-icc-profile", ipp.text(ipp.KEYWORD, "inkband-icc-profile", "cmyk.icc"))])
    check(state == 9 and open(path, "rb").read() == profiled,
          "a job naming cmyk.icc: state %d %s" % (state, message))
    status, _ = server.print_job("inkjet", "elsewhere", "image/png", png, [
        ("inkband-icc-profile", ipp.text(ipp.KEYWORD, "inkband-icc-profile", "../rgb.icc"))])
    check(status == BAD_VALUE, "a job naming ../rgb.icc: status 0x%x" % status)
    state, message, path = jobs.print("image/png", png)
    check(state == 9 and open(path, "rb").read() == plain, "back to none: not the plain stream")
    # The modify sub-command sets it too (an administrator on the local socket).
    r = subprocess.run([server.app, "modify", "-d", "inkjet", "-o", "inkband-icc-profile-default=cmyk.icc"],
                       capture_output=True, text=True, env=server.env, timeout=120)
    check(r.returncode == 0 and profile_default(server) == "cmyk.icc",
          "modify -o inkband-icc-profile-default=cmyk.icc: exit %d %s, left %r"
          % (r.returncode, r.stderr.strip(), profile_default(server)))
    log("profile: offered, set by an administrator, used, bad values and bad profiles refused")


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    app, inkband, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    for name in ("default_cmyk.icc", "default_rgb.icc"):
        if not os.path.exists(os.path.join(GS_PROFILES, name)):
            print("SKIP: %s/%s is not installed (ghostscript)" % (GS_PROFILES, name))
            return 77
    shutil.rmtree(work, ignore_errors=True)
    profiles = os.path.join(work, "profiles")
    os.makedirs(profiles)
    shutil.copy(os.path.join(GS_PROFILES, "default_cmyk.icc"), os.path.join(profiles, "cmyk.icc"))
    shutil.copy(os.path.join(GS_PROFILES, "default_cmyk.icc"), os.path.join(profiles, "Upper.icc"))
    shutil.copy(os.path.join(GS_PROFILES, "default_rgb.icc"), os.path.join(profiles, "rgb.icc"))
    shutil.copy(os.path.join(GS_PROFILES, "default_cmyk.icc"), os.path.join(profiles, "notes.txt"))
    with open(os.path.join(profiles, "broken.icc"), "wb") as f:
        f.write(open(os.path.join(GS_PROFILES, "default_cmyk.icc"), "rb").read()[:400])
    docs = make_documents(work)
    server = Server(app, work, options=["profile-directory=" + profiles]).start()
    try:
        os.makedirs(os.path.join(work, "out-inkjet"))
        server.add_printer("inkjet", "file://" + os.path.join(work, "out-inkjet"))
        jobs = Jobs(server, Outputs(work, inkband), "inkjet")
        copies_cases(server, jobs, inkband, work, docs)
        profile_cases(server, jobs, docs)
        # The choice is kept in the state file.
        server.stop()
        server.start()
        check(profile_default(server) == "cmyk.icc", "after a restart the profile is %r" % profile_default(server))
        server.stop()
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        logfile = os.path.join(work, "app.log")
        if os.path.exists(logfile):
            print("".join(open(logfile, errors="replace").readlines()[-25:]))
        if server.proc.poll() is None:
            server.kill()
        return 1
    print("copies and profiles: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
