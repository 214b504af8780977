#!/usr/bin/env python3
"""Checks a printer stream the printer application wrote.

check_stream.py INKBAND STREAM --pages N --planes P --depth D --width W
                [--ink PLANE:X0-X1:MIN] [--no-ink PLANE:X0-X1[:MAX]] [--blank PLANE]

The stream must be well formed (inkband check), hold N pages of P planes whose
rows are at most W pixels wide at D bits a pixel. Ink is measured on the rows of the
middle fifth of page 1, between X0 and X1 (fractions of the page width): the
share of pixels with any ink of PLANE must be at least MIN (--ink), or at
most MAX (--no-ink; 0 unless given: a JPEG's ringing leaves a few dots);
--blank PLANE wants no ink anywhere on the page.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

PLANES = ["C", "M", "Y", "K", "lc", "lm"]


def fail(message):
    print("check_stream: " + message, file=sys.stderr)
    sys.exit(1)


def run(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        fail("%s failed (%d):\n%s%s" % (" ".join(args), result.returncode, result.stdout,
                                        result.stderr))
    return result.stdout


def inked_share(rows, row_bytes, depth, x0, x1, width):
    """Share of the pixels between columns x0 and x1 that carry ink."""
    per_byte = 8 // depth
    mask = (1 << depth) - 1
    inked = total = 0
    for row in rows:
        for x in range(x0, x1):
            byte = row[x // per_byte] if x // per_byte < row_bytes else 0
            shift = 8 - depth * (x % per_byte + 1)
            total += 1
            if (byte >> shift) & mask:
                inked += 1
    return inked / total if total else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("inkband")
    parser.add_argument("stream")
    parser.add_argument("--pages", type=int, required=True)
    parser.add_argument("--planes", type=int, required=True)
    parser.add_argument("--depth", required=True, help="bits a pixel: one for every plane, or C,M,Y,K[,c,m]")
    parser.add_argument("--width", type=int, required=True)
    parser.add_argument("--ink", action="append", default=[])
    parser.add_argument("--no-ink", action="append", default=[])
    parser.add_argument("--blank", action="append", default=[])
    args = parser.parse_args()

    if not os.path.isfile(args.stream) or os.path.getsize(args.stream) == 0:
        fail("%s: no stream was written" % args.stream)
    run([args.inkband, "check", args.stream])
    listing = json.loads(run([args.inkband, "dump", "--json", args.stream]))
    pages = listing["pages"]
    if len(pages) != args.pages:
        fail("%s: %d pages, expected %d" % (args.stream, len(pages), args.pages))
    for page in pages:
        if page["planes"] != args.planes:
            fail("%s: page %d has %d planes, expected %d" % (args.stream, page["page"],
                                                             page["planes"], args.planes))

    with tempfile.TemporaryDirectory() as raw:
        depths = args.depth.split(",")
        if len(depths) == 1:
            depths *= args.planes
        if len(depths) != args.planes:
            fail("--depth %s: give one depth or one for each of the %d planes" % (args.depth,
                                                                                  args.planes))
        depth_of = dict(zip(PLANES, (int(d) for d in depths)))
        depths = ",".join(depths)
        run([args.inkband, "decode", "--raw", raw, "--depths", depths, args.stream])
        index = {}
        with open(os.path.join(raw, "index.txt")) as f:
            for line in f:
                if line.startswith("#") or not line.strip():
                    continue
                name, page, plane, row_bytes, rows, _band = line.split()
                if page == "1":
                    index[plane] = (name, int(row_bytes), int(rows))
        for plane, (name, row_bytes, rows) in index.items():
            expected_bytes = (args.width * depth_of[plane] + 7) // 8
            # Rows end at their last inked byte: none may be wider than the page.
            if row_bytes > expected_bytes:
                fail("%s: plane %s rows are %d bytes, more than %d (%d pixels)" % (
                    args.stream, plane, row_bytes, expected_bytes, args.width))

        def rows_of(plane, middle):
            if plane not in index:
                fail("%s: page 1 has no plane %s (planes %s)" % (args.stream, plane,
                                                                 " ".join(index)))
            name, row_bytes, rows = index[plane]
            with open(os.path.join(raw, name), "rb") as f:
                data = f.read()
            all_rows = [data[i * row_bytes:(i + 1) * row_bytes] for i in range(rows)]
            if middle:
                return all_rows[rows * 2 // 5:rows * 3 // 5], row_bytes
            return all_rows, row_bytes

        def span(text):
            plane, cols = text.split(":")[:2]
            x0, x1 = (float(v) for v in cols.split("-"))
            return plane, int(x0 * args.width), int(x1 * args.width)

        for want in args.ink:
            plane, x0, x1 = span(want)
            least = float(want.split(":")[2])
            rows, row_bytes = rows_of(plane, True)
            share = inked_share(rows, row_bytes, depth_of[plane], x0, x1, args.width)
            if share < least:
                fail("%s: plane %s columns %d-%d: ink on %.3f of the pixels, expected at least %s"
                     % (args.stream, plane, x0, x1, share, least))
        for want in args.no_ink:
            plane, x0, x1 = span(want)
            most = float(want.split(":")[2]) if want.count(":") == 2 else 0.0
            rows, row_bytes = rows_of(plane, True)
            share = inked_share(rows, row_bytes, depth_of[plane], x0, x1, args.width)
            if share > most:
                fail("%s: plane %s columns %d-%d: ink on %.4f of the pixels, expected at most %s"
                     % (args.stream, plane, x0, x1, share, most))
        for plane in args.blank:
            rows, _ = rows_of(plane, False)
            if any(any(row) for row in rows):
                fail("%s: plane %s has ink, expected none" % (args.stream, plane))
    print("%s: %d page(s), %d planes of %s bits, %d pixels wide: as expected" % (
        args.stream, args.pages, args.planes, args.depth, args.width))


if __name__ == "__main__":
    main()
