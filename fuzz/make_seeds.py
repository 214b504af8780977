#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

fuzz_calls reads its input with FuzzedDataProvider: integers are taken from
the end of the input (the first byte taken is the most significant), byte
strings from the front. CallsSeed below makes inputs the same way, one
choice at a time, in the order fuzz_calls.cpp takes them, so that each seed
is a whole job that means something: pages with ink and gaps, band
changes, a skip of more than 32767 bands, a rotate-mode job with form
feeds, failed allocations, calls out of order.

Run it again after a change to the order in which fuzz_calls takes its
choices:  python3 fuzz/make_seeds.py
"""
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))

# Calls, as numbered in fuzz_calls.cpp.
OPEN, INIT, INIT_TWO, INIT_PART, PRODUCE, PRODUCE_TWO, COMPLETE, FLUSH, FORM_FEED, CLOSE, FAIL_ALLOCATION = range(11)
ROW_CODES = [0, 5, 10, 15]
COLUMN_CODES = [0, 1, 7, 8, 15, 16, 18, 22, 24, 26, 27, 28, 29, 31, 32, 36, 37]


class CallsSeed:
    def __init__(self):
        self.front = bytearray()  # byte strings, taken from the front
        self.taken = []           # integer bytes, in the order they are taken

    def int(self, lo, hi, value):
        assert lo <= value <= hi, (lo, hi, value)
        span, offset, count = hi - lo, 0, 0
        while offset < 64 and (span >> offset) > 0:
            offset += 8
            count += 1
        rest = value - lo
        self.taken += [(rest >> (8 * (count - 1 - k))) & 0xFF for k in range(count)]

    def int16(self, value):
        self.int(-32768, 32767, value)

    def int32(self, value):
        self.int(-2**31, 2**31 - 1, value)

    def boolean(self, value):
        self.int(0, 255, 1 if value else 0)

    def data(self):
        return bytes(self.front) + bytes(reversed(self.taken))

    # ------------------------------------------------------------ calls
    def call(self, call, job=0, null_slot=False, null_out=False):
        self.int(0, 1, job)
        self.int(0, 10, call)
        self.int(0, 31, 0 if null_slot else 1)
        self.int(0, 31, 0 if null_out else 1)

    def open(self, job=0):
        self.call(OPEN, job)

    def init_two(self, mode_flag=0, job=0):
        self.call(INIT_TWO, job)
        if mode_flag == 0:
            self.boolean(True)
        else:
            self.boolean(False)
            self.boolean(True)  # modeFlag 1
        self.int(0, 7, 1)       # check 224
        self.int(0, 15, 1)      # a record

    def init_part(self, row_code, column_code, band_select=0, rotate=0, four_ink=0, job=0):
        self.call(INIT_PART, job)
        self.boolean(True)
        self.int(0, len(ROW_CODES) - 1, ROW_CODES.index(row_code))
        self.boolean(True)
        self.int(0, len(COLUMN_CODES) - 1, COLUMN_CODES.index(column_code))
        if four_ink == 0:
            self.boolean(True)
        else:
            self.boolean(False)
            self.int16(four_ink)
        if band_select == 300:
            self.boolean(True)
        else:
            self.boolean(False)
            self.int16(band_select)
        if rotate == 0:
            self.boolean(True)
        else:
            self.boolean(False)
            self.boolean(True)  # rotateFlag 1
        self.int(0, 15, 1)

    def simple(self, call, job=0, null_slot=False, null_out=False):
        self.call(call, job, null_slot, null_out)

    def form_feed(self, length, job=0):
        self.call(FORM_FEED, job)
        self.boolean(True)
        self.int(0, 2000, length)

    def fail_allocation(self, after, job=0):
        self.call(FAIL_ALLOCATION, job)
        self.int(1, 8, after)

    # ------------------------------------------------------------ raster lines
    # A plane is (kind, pixels, fill): kind "null" or "data"; fill one of
    # ("none",), ("marks", [(at, value), ...]), ("solid", value),
    # ("pattern", bytes), ("noise", seed, density 1..16).
    def pixel_count(self, pixels):
        if pixels == 32767:
            self.int(0, 5, 3)
        elif 0 <= pixels <= 2400:
            self.int(0, 5, 1)
            self.int(0, 2400, pixels)
        else:
            self.int(0, 5, 5)
            self.int16(pixels)

    def margin(self, value):
        if value == 0:
            self.int(0, 5, 0)
        elif 0 <= value <= 40:
            self.int(0, 5, 3)
            self.int(0, 40, value)
        else:
            self.int(0, 5, 5)
            self.int16(value)

    def plane(self, pixels, fill, bits, left=0, right=0):
        if fill is None:
            self.int(0, 5, 0)
            self.pixel_count(pixels)
            self.margin(left)
            self.margin(right)
            return
        self.int(0, 5, 1)
        self.pixel_count(pixels)
        self.margin(left)
        self.margin(right)
        size = (pixels * bits + 7) // 8 if pixels > 0 else 0
        kind = fill[0]
        if kind == "none":
            self.int(0, 4, 0)
        elif kind == "marks":
            self.int(0, 4, 1)
            self.int(1, 6, len(fill[1]))
            for at, value in fill[1]:
                if size > 0:
                    self.int(0, size - 1, min(at, size - 1))
                    self.int(0, 255, value)
        elif kind == "solid":
            self.int(0, 4, 2)
            self.int(0, 255, fill[1])
        elif kind == "pattern":
            self.int(0, 4, 3)
            self.int(1, 64, len(fill[1]))
            self.front += fill[1]
        else:
            self.int(0, 4, 4)
            self.int(0, 2**32 - 1, fill[1])
            self.int(1, 16, fill[2])

    def line(self, step, planes, depths, job=0, left=0, right=0):
        """step: ("next",), ("gap", 1..40), ("far", n), ("back", n), ("row", r)."""
        self.call(PRODUCE_TWO, job)
        kind = step[0]
        if kind == "next":
            self.int(0, 7, 0)
        elif kind == "gap":
            self.int(0, 7, 3)
            self.int(1, 40, step[1])
        elif kind == "far":
            self.int(0, 7, 4)
            self.int(1, 3 * 16 * 32767 + 100, step[1])
        elif kind == "back":
            self.int(0, 7, 5)
            self.int(0, 20, step[1])
        else:
            self.int(0, 7, 6)
            self.int32(step[1])
        for i in range(6):
            pixels, fill = planes[i] if i < len(planes) else (0, None)
            self.plane(pixels, fill, depths[i] if i < len(depths) else 4, left, right)
        self.int(0, 31, 1)  # a record


def random_planes(rng, count, pixels):
    planes = []
    for _ in range(count):
        choice = rng.randrange(6)
        if choice == 0:
            planes.append((pixels, None))
        elif choice == 1:
            planes.append((pixels, ("none",)))
        elif choice == 2:
            planes.append((pixels, ("marks", [(rng.randrange(400), rng.randrange(1, 256)) for _ in range(3)])))
        elif choice == 3:
            planes.append((pixels, ("pattern", bytes(rng.randrange(256) for _ in range(rng.randrange(1, 20))))))
        else:
            planes.append((pixels, ("noise", rng.randrange(2**32), rng.randrange(1, 17))))
    return planes


FOUR_1BIT = (15, 0, [1, 1, 1, 1])
FOUR_2BIT = (10, 0, [2, 2, 2, 2])
SIX_2BIT = (5, 0, [2, 2, 2, 2, 2, 2])
SIX_MIXED = (0, 27, [4, 4, 2, 2, 4, 4])


def page(seed, rng, layout, lines, pixels, band_select=0, rotate=0, job=0, gaps=True):
    row_code, column_code, depths = layout
    seed.init_part(row_code, column_code, band_select, rotate, job=job)
    for k in range(lines):
        r = rng.random()
        if not gaps or r < 0.7:
            step = ("next",)
        elif r < 0.95:
            step = ("gap", rng.randrange(1, 41))
        else:
            step = ("far", rng.randrange(20, 200))
        seed.line(step, random_planes(rng, len(depths), pixels), depths, job=job)
        seed.simple(COMPLETE, job)


def calls_seeds():
    seeds = {}
    rng = random.Random(8)

    s = CallsSeed()  # normal job, three pages of different set-ups
    s.open(); s.init_two(0)
    page(s, rng, FOUR_1BIT, 40, 600)
    s.simple(FLUSH); s.simple(COMPLETE)
    page(s, rng, SIX_MIXED, 30, 300, band_select=300)
    s.simple(FLUSH); s.simple(COMPLETE)
    page(s, rng, SIX_2BIT, 25, 1200)
    s.simple(FLUSH); s.simple(COMPLETE)
    s.simple(CLOSE)
    seeds["normal_three_pages"] = s

    s = CallsSeed()  # a gap of more than 32767 bands, then more than 3 * 32767
    s.open(); s.init_two(0)
    s.init_part(*FOUR_2BIT[:2], 300)
    s.line(("next",), random_planes(rng, 4, 200), FOUR_2BIT[2]); s.simple(COMPLETE)
    s.line(("far", 8 * 33000), random_planes(rng, 4, 200), FOUR_2BIT[2]); s.simple(COMPLETE)
    s.line(("far", 8 * 66000 + 3), random_planes(rng, 4, 200), FOUR_2BIT[2]); s.simple(COMPLETE)
    s.simple(FLUSH); s.simple(COMPLETE)
    seeds["skip_runs"] = s

    s = CallsSeed()  # rotate mode: forms of several lengths, then the job's flush
    s.open(); s.init_two(1)
    for length in (120, 40, 0, 2000):
        page(s, rng, SIX_2BIT, 20, 400, rotate=1)
        s.form_feed(length); s.simple(COMPLETE)
    s.simple(FLUSH)
    seeds["rotate_forms"] = s

    s = CallsSeed()  # wide lines: 32767 pixels, solid and noisy, until they no longer fit
    s.open(); s.init_two(0)
    s.init_part(*SIX_MIXED[:2])
    for k in range(20):
        fill = ("noise", rng.randrange(2**32), 16) if k % 2 else ("solid", 0x5A)
        s.line(("next",), [(32767, fill)] * 6, SIX_MIXED[2]); s.simple(COMPLETE)
    s.simple(FLUSH); s.simple(COMPLETE)
    seeds["wide_lines"] = s

    s = CallsSeed()  # failed allocations in every kind of call
    for after in (1, 3, 5):
        s.fail_allocation(after); s.open()
    s.open(); s.init_two(0)
    s.fail_allocation(2); s.init_part(*SIX_2BIT[:2])
    s.init_part(*SIX_2BIT[:2])
    s.line(("next",), random_planes(rng, 6, 300), SIX_2BIT[2]); s.simple(COMPLETE)
    s.fail_allocation(1)
    s.line(("far", 40), random_planes(rng, 6, 300), SIX_2BIT[2])
    s.line(("far", 40), random_planes(rng, 6, 300), SIX_2BIT[2]); s.simple(COMPLETE)
    s.simple(FLUSH); s.simple(COMPLETE)
    seeds["failed_allocations"] = s

    s = CallsSeed()  # calls out of order, two jobs interleaved, null slots
    s.simple(INIT); s.simple(COMPLETE); s.open(0); s.open(1)
    s.init_two(0, job=0); s.init_two(1, job=1); s.init_two(0, job=0)
    s.init_part(*FOUR_1BIT[:2], job=0); s.init_part(*FOUR_1BIT[:2], rotate=1, job=1)
    s.line(("row", 5), random_planes(rng, 4, 100), FOUR_1BIT[2], job=0)
    s.line(("row", 7), random_planes(rng, 4, 100), FOUR_1BIT[2], job=0)  # refused: no completion
    s.line(("row", 3), random_planes(rng, 4, 100), FOUR_1BIT[2], job=1)
    s.simple(COMPLETE, 0); s.simple(COMPLETE, 1)
    s.line(("back", 2), random_planes(rng, 4, 100), FOUR_1BIT[2], job=0)  # a row above: refused
    s.simple(PRODUCE, 0); s.simple(COMPLETE, 0)
    s.form_feed(64, job=0); s.simple(FLUSH, 0, null_out=True); s.simple(FLUSH, 0, null_slot=True)
    s.simple(FLUSH, 0); s.simple(COMPLETE, 0)
    s.form_feed(64, job=1); s.simple(COMPLETE, 1)
    s.simple(CLOSE, 0); s.simple(COMPLETE, 0); s.simple(CLOSE, 0)
    seeds["call_order"] = s

    s = CallsSeed()  # margins: the same ink seen through different windows
    s.open(); s.init_two(0)
    s.init_part(*FOUR_2BIT[:2])
    for left, right in ((0, 0), (3, 0), (0, 5), (9, 9), (40, 40), (100, 0), (-1, 0), (0, -1)):
        s.line(("next",), [(90, ("marks", [(0, 0xC0), (11, 0x03), (22, 0x30)]))] * 4, FOUR_2BIT[2],
               left=left, right=right)
        s.simple(COMPLETE)
    s.simple(FLUSH); s.simple(COMPLETE)
    seeds["margins"] = s
    return {name: seed.data() for name, seed in seeds.items()}


def encode_seeds():
    rng = random.Random(126)
    return {
        "empty": b"",
        "one": b"\x00",
        "runs": b"\x00" * 300 + b"\x11\x11" + bytes(range(130)) + b"\xff" * 129 + b"\x01\x02\x02\x03",
        "pairs": b"\x05\x05\x07" * 90,
        "literal_edge": bytes(rng.randrange(256) for _ in range(125)) + b"\x09\x09" + bytes(range(1, 200)),
        "noise": bytes(rng.randrange(4) for _ in range(3000)),
    }


def stream_seeds():
    def command(letter, params):
        return b"\x1b(" + letter + len(params).to_bytes(2, "little") + params

    def block(lines):
        data = b""
        for line in lines:
            if not line.strip(b"\x00"):
                data += b"\x80"
                continue
            for k in range(0, len(line), 128):
                chunk = line[k:k + 128]
                data += bytes([len(chunk) - 1]) + chunk
            data += b"\x80"
        return b"\x1b(F" + len(data).to_bytes(2, "little") + data

    header = command(b"I", b"\x01") + command(b"J", b"\x08")
    cmyk = command(b"L", b"CMYK")
    key = command(b"L", b"K")
    skip = command(b"e", (3).to_bytes(2, "big"))
    band = [bytes([0, 0x40, 0, 0x11])] + [b""] * 7
    good = header + cmyk + block(band) * 4 + skip + key + block(band) + header + command(b"L", b"CMYKcm") + block(band) * 6
    return {
        "well_formed": good,
        "truncated": good[:-7],
        "unknown_command": header + command(b"Q", b"\x01\x02") + cmyk + block(band) * 4,
        "bad_lines": header + cmyk + b"\x1b(F\x04\x00\x05\x01\x02\x80" + block(band) * 3,
        "huge_skip": header + command(b"e", b"\x7f\xff") * 40 + key + block(band),
    }


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    write("fuzz_calls", calls_seeds())
    write("fuzz_encode", encode_seeds())
    write("fuzz_stream", stream_seeds())
