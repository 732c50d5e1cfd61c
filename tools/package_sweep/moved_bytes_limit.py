#!/usr/bin/python3
"""What a run of bytes taken out of a package leaves recoverable at best: for each case of the
sweep's "1-64 bytes removed" damage (the same seeds), the share of the intact workbook's cells
whose text depends on none of the removed bytes. A cell's text depends on a removed byte when a
deflate symbol that made it (or a copy it was copied from, or the header of its block) was read
from those bytes. Removed bytes outside every entry's data (a header, the central directory) leave
every cell recoverable. No repair can bring back more than this share; it measures the limit, not
the engine.

  /usr/bin/python3 tools/package_sweep/moved_bytes_limit.py [CORPUS_DIR_OR_FILE ...] [--seeds 4]
"""
import argparse
import os
import random
import re
import struct
import sys
import zipfile
import xml.etree.ElementTree as ET

LBASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258]
LEXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DBASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
         4097, 6145, 8193, 12289, 16385, 24577]
DEXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13]
ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]


def huffman(lengths):
    """code (as read bit by bit, first bit lowest) -> symbol, keyed by (length, code)."""
    table = {}
    code = 0
    for n in range(1, 16):
        for sym, ln in enumerate(lengths):
            if ln == n:
                rev = int(format(code, "0%db" % n)[::-1], 2)
                table[(n, rev)] = sym
                code += 1
        code <<= 1
    return table


def inflate_taint(data, lo, hi):
    """Raw-inflates data; returns the text and, per byte, whether it depends on data bits [lo, hi)."""
    pos = [0]
    out = bytearray()
    taint = bytearray()

    def bits(n):
        v = 0
        for i in range(n):
            b = pos[0]
            v |= ((data[b >> 3] >> (b & 7)) & 1) << i
            pos[0] += 1
        return v

    def sym(table):
        start = pos[0]
        v = 0
        for n in range(1, 16):
            b = pos[0]
            v |= ((data[b >> 3] >> (b & 7)) & 1) << (n - 1)
            pos[0] += 1
            s = table.get((n, v))
            if s is not None:
                return s, start
        raise ValueError("bad code")

    def hit(a, b):
        return a < hi and b > lo

    while True:
        head = pos[0]
        last = bits(1)
        kind = bits(2)
        if kind == 0:
            pos[0] = (pos[0] + 7) & ~7
            n = bits(16)
            bits(16)
            for _ in range(n):
                a = pos[0]
                out.append(bits(8))
                taint.append(1 if hit(a, pos[0]) else 0)
        else:
            if kind == 1:
                lit = huffman([8] * 144 + [9] * 112 + [7] * 24 + [8] * 8)
                dist = huffman([5] * 30)
            else:
                hlit, hdist, hclen = bits(5) + 257, bits(5) + 1, bits(4) + 4
                cl = [0] * 19
                for i in range(hclen):
                    cl[ORDER[i]] = bits(3)
                clt = huffman(cl)
                lens = []
                while len(lens) < hlit + hdist:
                    s, _ = sym(clt)
                    if s < 16:
                        lens.append(s)
                    elif s == 16:
                        lens += [lens[-1]] * (3 + bits(2))
                    elif s == 17:
                        lens += [0] * (3 + bits(3))
                    else:
                        lens += [0] * (11 + bits(7))
                lit = huffman(lens[:hlit])
                dist = huffman(lens[hlit:])
            block_taint = hit(head, pos[0])
            while True:
                s, a = sym(lit)
                if s < 256:
                    out.append(s)
                    taint.append(1 if block_taint or hit(a, pos[0]) else 0)
                    continue
                if s == 256:
                    break
                length = LBASE[s - 257] + bits(LEXTRA[s - 257])
                d, _ = sym(dist)
                distance = DBASE[d] + bits(DEXTRA[d])
                t = block_taint or hit(a, pos[0])
                for _ in range(length):
                    out.append(out[-distance])
                    taint.append(1 if t else taint[-distance])
        if last:
            return bytes(out), taint


NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def cell_spans(text):
    """(start, end) of every <c ...> element with a value, in a worksheet's text, and its shared-string index."""
    out = []
    for m in re.finditer(rb"<(?:\w+:)?c[ >].*?(?:/>|</(?:\w+:)?c>)", text, re.S):
        body = m.group(0)
        if b"<v>" not in body and b"<v " not in body and b"<f" not in body and b"<is>" not in body and b":v>" not in body:
            continue
        s = None
        if re.search(rb'\bt="s"', body):
            v = re.search(rb"<(?:\w+:)?v>(\d+)<", body)
            s = int(v.group(1)) if v else None
        out.append((m.start(), m.end(), s))
    return out


def limit(path, at, n):
    """(cells recoverable at best, cells) for the workbook with n bytes removed at offset at."""
    raw = open(path, "rb").read()
    z = zipfile.ZipFile(path)
    sheets = [i for i in z.infolist() if "worksheets/" in i.filename and i.filename.endswith(".xml")]
    total = 0
    cells = {}
    for i in sheets:
        cells[i.filename] = cell_spans(z.read(i))
        total += len(cells[i.filename])
    lost = 0
    for info in z.infolist():
        h = info.header_offset
        nn, mm = struct.unpack("<HH", raw[h + 26:h + 30])
        start = h + 30 + nn + mm
        end = start + info.compress_size
        if not (at < end and at + n > start) or info.compress_type != 8:
            continue
        text, taint = inflate_taint(raw[start:end], (at - start) * 8, (at + n - start) * 8)
        if info.filename in cells:
            lost += sum(1 for a, b, _ in cells[info.filename] if any(taint[a:b]))
        elif info.filename.endswith("sharedStrings.xml"):
            bad = set()
            for k, m in enumerate(re.finditer(rb"<(?:\w+:)?si>.*?</(?:\w+:)?si>", text, re.S)):
                if any(taint[m.start():m.end()]):
                    bad.add(k)
            lost += sum(1 for spans in cells.values() for _, _, s in spans if s in bad)
    return total - lost, total


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="*")
    ap.add_argument("--seeds", type=int, default=4)
    args = ap.parse_args()
    files = []
    for c in args.corpus or [os.path.join(root, "..", "shared", "corpus", "xlsx")]:
        if os.path.isfile(c):
            files.append(c)
        elif os.path.isdir(c):
            files += sorted(os.path.join(c, f) for f in os.listdir(c) if f.endswith(".xlsx"))
    kept = total = 0
    for f in sorted(set(os.path.abspath(x) for x in files)):
        data = open(f, "rb").read()
        for seed in range(1, args.seeds + 1):
            rng = random.Random(seed * 7919 + len(data))  # as the sweep draws the place and the length
            at = rng.randrange(len(data) + 1)
            n = rng.randint(1, 64)
            try:
                k, t = limit(f, at, n)
            except Exception as e:  # noqa: BLE001 - a workbook this reader cannot take is left out
                print("%s seed %d: left out (%s)" % (os.path.basename(f), seed, e))
                continue
            kept += k
            total += t
            print("%-50s seed %d: %d bytes at %d: %d of %d cells recoverable at best" % (os.path.basename(f), seed, n, at, k, t))
    print("1-64 bytes removed: %.1f%% of all cells recoverable at best (%d of %d)" % (100.0 * kept / total if total else 100.0, kept, total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
