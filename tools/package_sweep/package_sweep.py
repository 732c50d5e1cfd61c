#!/usr/bin/python3
"""Salvage sweep: damages every workbook of a folder in several reproducible ways, runs the package
engine on each damaged copy and reports, per kind of damage, the share of the intact workbook's
cells that the better of the two packages holds, as openpyxl reads them.

A cell counts as held when the package shows the same value (or formula) at the same place of the
same worksheet part. Every Second package must open in openpyxl; with --soffice every Second package
must also open in LibreOffice headless. Exits 1 on any package that a reader refuses.

Each package is also converted as the .xlsx road converts it (xlsxconvert: normal load, else
repair, else extract data) into the two results, _01 from the First package and _02 from the
Second, and the cells of each result's sheet parts that hold what the intact workbook holds at
their place (the intact worksheet part the sheet came from, row, column: the same formula or
value) are counted the same way for both. The sweep reports both counts per kind of damage and exits 1 on any case where _02 holds fewer such
cells than _01 (--results-only measures just that, without openpyxl's shares). A cell that damage
made up (another string where the shared strings shifted) counts for neither.

Damage that moves bytes rather than changing them (a CR put before every LF, the CR of every CR LF
taken out, 1-64 bytes put in or taken out at one place, 1-20 bytes taken out of the local header of
the first worksheet entry, the CR of one CR LF pair inside deflated data taken out) is also measured
against the intact workbook's own results: the share of the cells of the intact _01 that the damaged
_01 holds at the same place with the same value, and the same for _02, each on its own, with the
longest run (the engine and both conversions) against the intact workbook's, and the cells of each
result that differ from the intact one's at their place (another value, or a value where it has
none). A workbook without a CR LF pair is passed over for the CR taken out, one without such a pair
inside deflated data for the lone CR, and one without a worksheet entry for the local header. The
kinds named "descriptors: ..." make the same damage on the workbook re-zipped as a streaming writer
makes it (flag bit 3, zeros in each local header, a signed data descriptor after each entry's data);
"every entry losing bytes" takes 1-20 bytes out of every entry's local header or its data's first
1-3 bytes, so that the moves before a late entry add up.
2 or 3 runs of 1-64 bytes, each put in or taken out at its own place, and one run of 65-4096 bytes put
in or taken out are measured the same way. tools/package_sweep/moved_bytes_limit.py measures what share of
the cells a removal leaves recoverable at best.

For every kind, the cells of each result that differ from the intact workbook at their place are given
in two parts: those whose text shows the damage (the cell's own text with a few characters one bit off),
and the rest (a value from elsewhere, which nothing in the cell shows to be wrong).

With --baseline-engine and --baseline-xlsxconvert (the previous release's build) each damaged copy also
goes through those, and per kind and result the sweep gives the cells each build's result holds as the
intact workbook does, and the cells the previous release's result held so that this build's loses.

  /usr/bin/python3 tools/package_sweep/package_sweep.py [CORPUS_DIR_OR_FILE ...] [--seeds 4] [--soffice]

Without a corpus it sweeps ../shared/corpus/xlsx beside the repository, or where that is missing
the repository's own fixtures, tests/data/xlsx; the engine and the converter default to the build
tree's (build/package_engine/VexmoraForExcelU, build/tools/xlsxconvert/xlsxconvert).

It runs under Debian's interpreter, /usr/bin/python3, for which python3-openpyxl installs openpyxl.
"""
import argparse
import concurrent.futures
import json
import math
import os
import posixpath
import random
import re
import shutil
import subprocess
import sys
import tempfile
import warnings
import zipfile
import xml.etree.ElementTree as ET

warnings.simplefilter("ignore")
try:
    import openpyxl  # noqa: E402
except ImportError:  # the check needs a reader; without one it is skipped (exit 77)
    print("openpyxl is not installed for %s: install python3-openpyxl and run the sweep with /usr/bin/python3"
          % sys.executable)
    sys.exit(77)

SEPARATOR = None  # read from the command-line header
NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"
RID = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"
OFFICE_DOC = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"


def separator(source_root):
    header = os.path.join(source_root, "platform", "cmdline", "PackageEngineCommandLine.h")
    with open(header, encoding="utf-8") as f:
        for line in f:
            if "VX_PACKAGE_ENGINE_SEPARATOR" in line and '"' in line and "_W" not in line.split('"')[0]:
                return line.split('"')[1]
    raise SystemExit("no separator token in " + header)


# ---- damage -------------------------------------------------------------------------------------

def with_descriptors(data, signed):
    """The same package written as a streaming writer does: flag bit 3, zeros for CRC-32 and sizes in
    each local header, a descriptor after each entry's data (16 bytes with its signature, or 12
    without)."""
    import io
    import struct
    src = zipfile.ZipFile(io.BytesIO(data))
    out = bytearray()
    central = bytearray()
    flags = 0x808 if signed else 8
    for info in src.infolist():
        h = data[info.header_offset:info.header_offset + 30]
        n, m = struct.unpack("<HH", h[26:30])
        start = info.header_offset + 30 + n + m
        raw = data[start:start + info.compress_size]
        name = info.filename.encode("utf-8")
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, info.compress_type, 0, 0x21, 0, 0, 0, len(name), 0)
        out += name + raw
        out += (struct.pack("<I", 0x08074B50) if signed else b"") + struct.pack("<III", info.CRC, info.compress_size,
                                                                                info.file_size)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, flags, info.compress_type, 0, 0x21, info.CRC,
                               info.compress_size, info.file_size, len(name), 0, 0, 0, 0, 0, offset) + name
    cd = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(src.infolist()), len(src.infolist()), len(central), cd, 0)
    return bytes(out)


def damage(data, kind, seed):
    if kind == "intact with unsigned descriptors":
        return with_descriptors(data, False)
    out = bytearray(data)
    rng = random.Random(seed * 7919 + len(data))
    if kind == "truncated to 80%":
        del out[len(data) * 8 // 10:]
    elif kind == "2 KiB zeroed mid-file":
        start = max(0, len(data) // 2 - 1024) if seed == 1 else rng.randrange(0, max(1, len(data) - 2048))
        for i in range(start, min(start + 2048, len(out))):
            out[i] = 0
    elif kind == "central directory overwritten":
        end = data.rfind(b"PK\x05\x06")
        cd = len(data)
        if end >= 0 and end + 20 <= len(data):
            cd = int.from_bytes(data[end + 16:end + 20], "little")
        for i in range(min(cd, len(out)), len(out)):
            out[i] = rng.randrange(256)
    elif kind in DESCRIPTOR_KINDS:
        # The damage of the kind named after the colon, on the package as a streaming writer makes it.
        return shifted(with_descriptors(data, True), kind.split(": ", 1)[1], rng)
    elif kind in SHIFT_KINDS:
        return shifted(data, kind, rng)
    elif kind.endswith("bits flipped") or kind.endswith("bit flipped"):
        n = int(kind.split()[0])
        for _ in range(n):
            bit = rng.randrange(len(out) * 8)
            out[bit // 8] ^= 1 << (bit % 8)
    return bytes(out)


# Damage that moves bytes rather than changing them: a text-mode transfer either way, and a copy that
# gained or lost a run of bytes at one place; 1-20 bytes taken out of the local header of the first
# worksheet entry (from any of its fields on, also into the data), and the CR of one CR LF pair
# inside an entry's deflated data taken out.
DESCRIPTOR_KINDS = ["descriptors: 1-20 bytes removed in a local header", "descriptors: a lone CR taken out"]
SHIFT_KINDS = ["CR before every LF", "CR out of every CR LF", "1-64 bytes inserted", "1-64 bytes removed",
               "1-20 bytes removed in a local header", "a lone CR taken out", "every entry losing bytes",
               "2 runs", "3 runs", "65-4096 bytes inserted", "65-4096 bytes removed"] + DESCRIPTOR_KINDS


def entry_spans(data):
    """(name, local header offset, data offset, compressed size, method) of each entry of an intact
    package, in the order of their offsets."""
    import io
    out = []
    try:
        z = zipfile.ZipFile(io.BytesIO(data))
    except Exception:  # noqa: BLE001
        return out
    for info in z.infolist():
        h = data[info.header_offset:info.header_offset + 30]
        if len(h) < 30:
            continue
        start = info.header_offset + 30 + int.from_bytes(h[26:28], "little") + int.from_bytes(h[28:30], "little")
        out.append((info.filename, info.header_offset, start, info.compress_size, info.compress_type))
    return sorted(out, key=lambda e: e[1])


def lone_cr_places(data):
    """The offsets of the CR of every CR LF pair inside an entry's deflated data."""
    places = []
    for _, _, start, size, method in entry_spans(data):
        if method != 8:
            continue
        at = data.find(b"\r\n", start, start + size)
        while at >= 0:
            places.append(at)
            at = data.find(b"\r\n", at + 1, start + size)
    return places


def shifted(data, kind, rng):
    if kind == "CR before every LF":
        return data.replace(b"\n", b"\r\n")
    if kind == "CR out of every CR LF":
        return data.replace(b"\r\n", b"\n")
    if kind == "a lone CR taken out":
        places = lone_cr_places(data)
        if not places:
            return data
        at = rng.choice(places)
        return data[:at] + data[at + 1:]
    if kind == "every entry losing bytes":
        # Each entry loses 1-20 bytes inside its local header, or the first 1-3 bytes of its data:
        # the moves add up far past what any one of them takes.
        cuts = []
        for _, header, start, _, _ in entry_spans(data):
            if rng.random() < 0.5:
                n = rng.randint(1, min(20, start - header))
                cuts.append((header + rng.randrange(start - header - n + 1), n))
            else:
                cuts.append((start, rng.randint(1, 3)))
        out = bytearray(data)
        for at, n in sorted(cuts, reverse=True):
            del out[at:at + n]
        return bytes(out)
    if kind == "1-20 bytes removed in a local header":
        sheets = [e for e in entry_spans(data) if e[0].startswith("xl/worksheets/") and e[0].endswith(".xml")]
        if not sheets:
            return data
        _, header, start, _, _ = sheets[0]
        at = header + rng.randrange(start - header)
        return data[:at] + data[at + rng.randint(1, 20):]
    if kind in ("2 runs", "3 runs"):
        # Runs of 1-64 bytes, each put in or taken out at its own place, the last place first so
        # that each lands where it was drawn.
        runs = sorted(((rng.randrange(len(data) + 1), rng.randint(1, 64), rng.random() < 0.5)
                       for _ in range(int(kind[0]))), reverse=True)
        for at, n, inserted in runs:
            data = moved_run(data, at, n, inserted, rng)
        return data
    at = rng.randrange(len(data) + 1)
    n = rng.randint(65, 4096) if kind.startswith("65-4096") else rng.randint(1, 64)
    return moved_run(data, at, n, kind.endswith("inserted"), rng)


def moved_run(data, at, n, inserted, rng):
    """data with n random bytes put in at offset at, or n bytes taken out there."""
    if inserted:
        return data[:at] + bytes(rng.randrange(256) for _ in range(n)) + data[at:]
    return data[:at] + data[at + n:]


KINDS = ["intact", "intact with unsigned descriptors", "truncated to 80%", "2 KiB zeroed mid-file", "central directory overwritten",
         "1 bit flipped", "3 bits flipped", "20 bits flipped"] + SHIFT_KINDS


def seeds_for(kind, n):
    if kind.startswith("intact") or kind in ("truncated to 80%", "central directory overwritten", "CR before every LF",
                                             "CR out of every CR LF", "a lone CR taken out",
                                             "descriptors: a lone CR taken out"):
        return [1]
    return list(range(1, n + 1))


# ---- reading packages ---------------------------------------------------------------------------

def sheet_parts(z):
    """Sheet title -> worksheet part, from the package's workbook part and its relationships."""
    try:
        root_rels = ET.fromstring(z.read("_rels/.rels"))
        wb_part = "xl/workbook.xml"
        for r in root_rels.iter(REL + "Relationship"):
            if r.get("Type") == OFFICE_DOC:
                wb_part = r.get("Target").lstrip("/")
        wb = ET.fromstring(z.read(wb_part))
        folder = posixpath.dirname(wb_part)
        rels_name = posixpath.join(folder, "_rels", posixpath.basename(wb_part) + ".rels")
        rels = ET.fromstring(z.read(rels_name))
    except Exception:  # noqa: BLE001 - a package without these parts lists no sheets
        return {}
    targets = {}
    for r in rels.iter(REL + "Relationship"):
        t = r.get("Target") or ""
        targets[r.get("Id")] = t.lstrip("/") if t.startswith("/") else posixpath.normpath(posixpath.join(folder, t))
    out = {}
    for s in wb.iter(NS + "sheet"):
        part = targets.get(s.get(RID))
        if part:
            out[s.get("name")] = part
    return out


def shared_strings(z):
    """The texts of the package's shared strings, in their order (none when the table cannot be read).
    A string's text is that of its own text and its runs; a phonetic reading (rPh) is no part of it."""
    strings = []
    try:
        sst = ET.fromstring(z.read("xl/sharedStrings.xml"))
        for si in sst.iter(NS + "si"):
            texts = [si.find(NS + "t")] + [r.find(NS + "t") for r in si.findall(NS + "r")]
            strings.append("".join(t.text or "" for t in texts if t is not None))
    except Exception:  # noqa: BLE001
        pass
    return strings


def held_cells(path, xml=False):
    if xml:
        return xml_cells(path), None
    return openpyxl_cells(path)


def held_xml(path):
    return held_cells(path, True)


def shown_cells(wb, parts):
    """(part, row, column) -> value for every cell of an openpyxl workbook that shows a value."""
    cells = {}
    for ws in wb.worksheets:
        part = parts.get(ws.title, "?" + ws.title)
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None and c.value != "":
                    v = c.value
                    if not isinstance(v, (int, float, str, bool)):
                        v = str(v)
                    cells[(part, c.row, c.column)] = v
    return cells


def cached_values(path):
    """(part, row, column) -> the value a formula cell holds as last computed (what a cell keeps
    when its formula is lost), as openpyxl reads it; empty when openpyxl cannot open the package."""
    try:
        with zipfile.ZipFile(path) as z:
            parts = sheet_parts(z)
        wb = openpyxl.load_workbook(path, data_only=True)
    except Exception:  # noqa: BLE001
        return {}
    return shown_cells(wb, parts)


def openpyxl_cells(path):
    """(part, row, column) -> value for every cell with a value that openpyxl shows, or None when
    openpyxl cannot open the package."""
    try:
        with zipfile.ZipFile(path) as z:
            parts = sheet_parts(z)
        wb = openpyxl.load_workbook(path)
    except Exception as e:  # noqa: BLE001
        return None, "%s: %s" % (type(e).__name__, str(e)[:200])
    return shown_cells(wb, parts), None


def placed_value(el, strings):
    """((row, column), value) of a <c> element with a reference and a value (a formula as "=..."
    text, a shared string by its text), else None."""
    m = re.match(r"([A-Z]+)([0-9]+)$", el.get("r") or "")
    if not m:
        return None
    col = 0
    for ch in m.group(1):
        col = col * 26 + ord(ch) - 64
    f, v, t = el.find(NS + "f"), el.find(NS + "v"), el.get("t", "n")
    if f is not None and f.text:
        value = "=" + f.text
    elif t == "inlineStr":
        value = "".join(x.text or "" for x in el.iter(NS + "t"))
    elif v is None or not v.text:
        return None
    elif t == "s":
        i = int(v.text) if v.text.isdigit() else -1
        value = strings[i] if 0 <= i < len(strings) else None
    else:
        value = v.text
    return None if value in (None, "") else ((int(m.group(2)), col), value)


def xml_cells(path, limit_parts=None):
    """The same map as held_cells, read straight from the worksheet parts with a tolerant XML reader
    (for workbooks that openpyxl cannot open even when intact). limit_parts: part -> number of bytes
    of its text to read."""
    cells = {}
    try:
        z = zipfile.ZipFile(path)
    except Exception:  # noqa: BLE001
        return None
    with z:
        parts = sheet_parts(z)
        strings = shared_strings(z)
        for part in set(parts.values()):
            try:
                data = z.read(part)
            except Exception:  # noqa: BLE001
                continue
            if limit_parts is not None:
                if part not in limit_parts:
                    continue
                data = data[:limit_parts[part]]
            parser = ET.XMLPullParser(events=("end",))
            try:
                parser.feed(data)
            except ET.ParseError:
                pass
            try:
                for _, el in parser.read_events():
                    if el.tag != NS + "c":
                        continue
                    found = placed_value(el, strings)
                    if found:
                        cells[(part,) + found[0]] = found[1]
            except ET.ParseError:
                pass
    return cells


def before_cut(path, cut):
    """part -> how many bytes of its text lie in the first cut bytes of the file."""
    import zlib
    out = {}
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            with open(path, "rb") as f:
                f.seek(info.header_offset)
                h = f.read(30)
                start = info.header_offset + 30 + int.from_bytes(h[26:28], "little") + int.from_bytes(h[28:30], "little")
                if start + info.compress_size <= cut:
                    out[info.filename] = info.file_size
                elif start < cut:
                    f.seek(start)
                    raw = f.read(cut - start)
                    if info.compress_type == 8:
                        d = zlib.decompressobj(-15)
                        try:
                            out[info.filename] = len(d.decompress(raw))
                        except zlib.error:
                            out[info.filename] = 0
                    else:
                        out[info.filename] = len(raw)
    return out


def wrong(original, held, cached=None):
    """Cells a package shows at a place of the intact workbook with another value, or at a place where
    the intact workbook has none: data that damage made up, worse than data lost. A formula cell that
    kept only its last computed value lost its formula but shows nothing made up."""
    if held is None:
        return 0
    cached = cached or {}

    def same(k, v):
        o = original.get(k)
        return o == v or (isinstance(o, str) and o.startswith("=") and k in cached and cached[k] == v)
    return sum(1 for k, v in held.items() if not same(k, v))


def share(original, held):
    if not original:
        return 1.0 if held is not None else 0.0
    if held is None:
        return 0.0
    return sum(1 for k, v in original.items() if held.get(k) == v) / len(original)


def kept_as_found(first, second):
    """The worksheets and string table that the Second package carries as found: not well-formed,
    the First package's part byte for byte (mending would have lost cells readers take from them)."""
    out = []
    try:
        with zipfile.ZipFile(second) as z2, zipfile.ZipFile(first) as z1:
            names = set(z1.namelist())
            for name in z2.namelist():
                if not name.endswith(".xml") or not (name.startswith("xl/worksheets/") or name.endswith("sharedStrings.xml")):
                    continue
                data = z2.read(name)
                try:
                    ET.fromstring(data)
                except ET.ParseError:
                    if name in names and z1.read(name) == data:
                        out.append(name)
    except Exception:  # noqa: BLE001
        return []
    return out


def number_or_text(text):
    """A cell's number as a number (1 and 1.0 are one value), any other text as it is."""
    try:
        return float(text)
    except ValueError:
        return text


def same_value(a, b):
    """Two cells' values are one: equal texts, or numbers that differ at most in the last digits
    (a workbook's 17 digits against the 16 a result is written with, or a formula's value as last
    computed against the value computed again)."""
    if isinstance(a, float) and isinstance(b, float):
        return math.isclose(a, b, rel_tol=1e-12)
    return a == b


def placed_values(path, packages=()):
    """(worksheet part, row, column) -> (formula text or None, value) for every cell with a value in
    the sheet parts of a workbook; None when there is no file. A result the .xlsx road saved from a
    package (which renames its sheets and parts) names the package, then the intact workbook: each
    of its sheets is placed at the part of that sheet's name in the first of them that lists it
    (the package's part is the intact workbook's part it took the sheet from; a package whose
    workbook part is damaged lists none, where the result may still keep the sheets' names). A cell has a value when it holds a formula, a value other than empty
    text, or an inline string with text; a shared string counts by its text. A number is compared
    as a number; a cell without its place follows the one before it."""
    if not os.path.exists(path):
        return None
    try:
        z = zipfile.ZipFile(path)
    except Exception:  # noqa: BLE001
        return {}
    places = {}
    for package in reversed(packages):
        try:
            with zipfile.ZipFile(package) as p:
                places.update(sheet_parts(p))
        except Exception:  # noqa: BLE001
            pass
    cells = {}
    with z:
        named = sheet_parts(z)
        strings = shared_strings(z)
        for name, part in named.items():
            place = places.get(name, "?" + name) if packages else part
            try:
                root = ET.fromstring(z.read(part))
            except Exception:  # noqa: BLE001
                continue
            row_number = 0
            for row in root.iter(NS + "row"):
                r = row.get("r")
                row_number = int(r) if r and r.isdigit() else row_number + 1
                col = 0
                for c in row.iter(NS + "c"):
                    m = re.match(r"([A-Z]+)([0-9]+)$", c.get("r") or "")
                    row_here = row_number
                    if m:
                        col = 0
                        for ch in m.group(1):
                            col = col * 26 + ord(ch) - 64
                        row_here = int(m.group(2))
                    else:
                        col += 1
                    f, v, t = c.find(NS + "f"), c.find(NS + "v"), c.get("t", "n")
                    formula = "=" + f.text if f is not None and f.text else None
                    if t == "inlineStr":
                        value = "".join(x.text or "" for x in c.iter(NS + "t")) or None
                    elif v is None or not v.text:
                        value = None
                    elif t == "s":
                        i = int(v.text) if v.text.isdigit() else -1
                        value = strings[i] if 0 <= i < len(strings) and strings[i] else None
                    elif t == "n":
                        value = number_or_text(v.text)
                    else:
                        value = t + ":" + v.text if t in ("b", "e") else v.text
                    if formula is not None or value is not None:
                        cells[(place, row_here, col)] = (formula, value)
    return cells


def result_cells(path):
    """The number of cells with a value in the sheet parts of a result, or None when there is no
    result (see placed_values)."""
    cells = placed_values(path)
    return None if cells is None else len(cells)


def matching_cells(intact, result):
    """The cells of a result that hold what the intact workbook holds at their place (the same
    worksheet part, row and column): the same formula, or the same value; None when there is no
    result. A cell with a value where the intact workbook has another, or none, is made up
    by damage and does not count."""
    places = right_places(intact, result)
    return None if places is None else len(places)


def right_places(intact, result):
    """The places of the cells counted by matching_cells; None when there is no result."""
    if result is None:
        return None
    out = set()
    for place, (formula, value) in result.items():
        want = intact.get(place)
        if want is not None and ((formula is not None and formula == want[0])
                                 or (value is not None and same_value(value, want[1]))):
            out.add(place)
    return out


def cell_text(x):
    """A cell's value as text: a number as a workbook writes it (192, not 192.0)."""
    return "%.17g" % x if isinstance(x, float) else str(x)


def shows_damage(want, got):
    """A result's cell is its own cell with its text hit by the damage: where the intact workbook
    has a cell, the result's formula or value is that cell's text with at most 3 characters in
    place each one bit off (a flipped bit), or holds a character that stands for bytes no text has
    (U+FFFD). Any other cell that differs holds a value from elsewhere (another string's index,
    another cell's text) that nothing in it shows to be wrong."""
    if want is None:
        return False
    if any(isinstance(x, str) and "\ufffd" in x for x in got):
        return True
    for a, b in ((want[0], got[0]), (want[1], got[1])):
        if a is None or b is None:
            continue
        a, b = cell_text(a), cell_text(b)
        hit = [(x, y) for x, y in zip(a, b) if x != y]
        if hit and len(a) == len(b) and len(hit) <= 3 and all(bin(ord(x) ^ ord(y)).count("1") == 1 for x, y in hit):
            return True
    return False


def differing_parts(intact, result, right):
    """(cells whose text shows the damage, the rest) of the cells of a result that do not hold what
    the intact workbook holds at their place (right: the places that do)."""
    visible = rest = 0
    for place, cell in (result or {}).items():
        if place in right:
            continue
        if shows_damage(intact.get(place), cell):
            visible += 1
        else:
            rest += 1
    return visible, rest


def road_cells(path):
    """(sheet title, row, column) -> value for every cell with a value in a result's sheet parts
    (formulas as "=..." text), or None when there is no result."""
    if path is None or not os.path.exists(path):
        return None
    try:
        z = zipfile.ZipFile(path)
    except Exception:  # noqa: BLE001
        return {}
    cells = {}
    with z:
        strings = shared_strings(z)
        for title, part in sheet_parts(z).items():
            try:
                root = ET.fromstring(z.read(part))
            except Exception:  # noqa: BLE001
                continue
            for c in root.iter(NS + "c"):
                found = placed_value(c, strings)
                if found:
                    cells[(title,) + found[0]] = found[1]
    return cells


def result_values(result, package, original):
    """placed_values of a result of a package of the workbook original, with the places of its sheets
    in order: (cells, [place of each sheet]); ({}, []) when there is no result."""
    cells = placed_values(result, (package, original))
    if cells is None:
        return {}, []
    places = {}
    for source in (original, package):
        try:
            with zipfile.ZipFile(source) as z:
                places.update(sheet_parts(z))
        except Exception:  # noqa: BLE001
            pass
    try:
        with zipfile.ZipFile(result) as z:
            order = [places.get(title, "?" + title) for title in sheet_parts(z)]
    except Exception:  # noqa: BLE001
        order = []
    return cells, order


def differing_cells(intact, damaged):
    """The cells of a damaged workbook's result that hold another value than the intact workbook's
    result at their place, or a value where it has none: the same formula, or the same value (a cell
    that kept only the value its formula last computed holds nothing made up). A sheet whose place
    neither package names (a damaged workbook part) stands where the intact result has its sheet
    of the same position, when both results hold as many sheets."""
    want, want_order = intact
    got, got_order = damaged
    moved = {}
    if len(got_order) == len(want_order):
        moved = {g: w for g, w in zip(got_order, want_order) if g.startswith("?")}
    count = 0
    for (place, row, col), (formula, value) in got.items():
        w = want.get((moved.get(place, place), row, col))
        same = w is not None and ((formula is not None and formula == w[0]) or
                                  (formula is None and value is not None and same_value(value, w[1])))
        count += 0 if same else 1
    return count


def timed_case(args):
    """run_case, and the seconds it took (the engine and both conversions; not the previous
    release's)."""
    import time
    start = time.monotonic()
    out = run_case(args)
    return out + (time.monotonic() - start - out[8].get("baseline_seconds", 0),)


def shift_report(jobs, runs, reference, work):
    """Per kind of moved bytes: the share of the cells of the intact workbook's results that each
    result holds at the same place with the same value, _01 against the intact _01 and _02 against
    the intact _02; the cells each result holds with another value than the intact result at their
    place, or at a place where it has none (values that damage made up); and the run time against
    the intact workbook's."""
    lines = []
    for kind in SHIFT_KINDS:
        cases = [(j, r) for j, r in zip(jobs, runs) if j[5] == kind]
        if not cases:
            continue
        held = [0, 0]
        total = [0, 0]
        differ = [0, 0]
        worst = 0.0
        slow = []
        for job, run in cases:
            ref = reference[job[4]]
            stem = run[0]
            for i, suffix in enumerate(("_01", "_02")):
                want = ref[i] or {}
                got = road_cells(os.path.join(job[3], stem + suffix + ".xlsx")) or {}
                total[i] += len(want)
                held[i] += sum(1 for k, v in want.items() if got.get(k) == v)
                package = os.path.join(job[3], stem + (".First.xlsx", ".Second.xlsx")[i])
                differ[i] += differing_cells(ref[3][i], result_values(os.path.join(job[3], stem + suffix + ".xlsx"),
                                                                      package, job[4]))
            # Runs of the intact workbook under half a second count as half a second (a process start).
            ratio = run[-1] / max(ref[2], 0.5)
            worst = max(worst, ratio)
            if ratio > 10:
                slow.append("%s (%.1f s, intact %.1f s)" % (stem, run[-1], ref[2]))
        lines.append("  %-50s %6d %9.1f%% %9.1f%% %10d %10d   %5.1fx%s" % (
            kind, len(cases), 100.0 * held[0] / total[0] if total[0] else 100.0,
            100.0 * held[1] / total[1] if total[1] else 100.0, differ[0], differ[1], worst,
            ("  more than 10x: " + ", ".join(slow)) if slow else ""))
    if lines:
        print("cells of the intact workbook's results held at their places, per kind of moved bytes, and the"
              " cells that differ from them:")
        print("  %-50s %6s %10s %10s %10s %10s   %s" % ("damage", "runs", "_01", "_02", "_01 differ", "_02 differ",
                                                     "longest run against the intact one"))
        for line in lines:
            print(line)


def convert(converter, package, result, original, intact):
    """The result the .xlsx road saves from a package of the workbook original: (cells with a value,
    cells as in the intact workbook, the places of those, cells that differ from it whose text shows
    the damage, the other cells that differ), each None when there is no package or no result."""
    if converter is None or not os.path.exists(package):
        return None, None, None, None, None
    if os.path.exists(result):
        os.unlink(result)
    env = dict(os.environ, TMPDIR=os.path.dirname(result))
    subprocess.run([converter, package, result], env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    cells = placed_by_position(result, package, original)
    right = right_places(intact, cells)
    if right is None:
        return None, None, None, None, None
    return (len(cells), len(right), right) + differing_parts(intact, cells, right)


def placed_by_position(result, package, original):
    """placed_values of a result of a package of the workbook original, where a sheet whose place
    neither package names (a damaged workbook part) stands at the intact workbook's sheet of the
    same position, when the result holds as many sheets, or as many as its worksheets (as
    differing_cells places them)."""
    cells, order = result_values(result, package, original)
    if not os.path.exists(result):
        return None
    try:
        with zipfile.ZipFile(original) as z:
            want = list(sheet_parts(z).values())
    except Exception:  # noqa: BLE001
        want = []
    if len(order) != len(want):
        # A package without its workbook part lists its worksheets only (no chart sheets).
        want = [w for w in want if "/worksheets/" in w]
    if len(order) != len(want):
        return cells
    moved = {g: w for g, w in zip(order, want) if g.startswith("?")}
    return {(moved.get(place, place), row, col): v for (place, row, col), v in cells.items()}


def run_engine(engine, sep, damaged, first, second, work):
    """The package engine on a damaged copy: (exit code, what it wrote to stderr)."""
    for p in (first, second):
        if os.path.exists(p):
            os.unlink(p)
    env = dict(os.environ, TMPDIR=work)
    proc = subprocess.run([engine, sep + damaged + sep + first + sep + second], env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
    return proc.returncode, proc.stderr.decode("utf-8", "replace")


def against_baseline(baseline, sep, work, stem, damaged, original_path, intact, results):
    """The same damaged copy through the previous release's engine and converter (baseline: their
    paths), per result _01 and _02: (cells as in the intact workbook in the previous release's result,
    its cells that differ, cells that held what the intact workbook holds in the previous release's
    result and do not in this one's). results: this run's convert() of _01 and _02."""
    engine, converter = baseline
    first = os.path.join(work, stem + ".prev.First.xlsx")
    second = os.path.join(work, stem + ".prev.Second.xlsx")
    run_engine(engine, sep, damaged, first, second, work)
    out = []
    for package, suffix, now in ((first, "_01", results[0]), (second, "_02", results[1])):
        was = convert(converter, package, os.path.join(work, stem + ".prev" + suffix + ".xlsx"), original_path, intact)
        right_before = was[2] or set()
        out.append((len(right_before), (was[3] or 0) + (was[4] or 0), len(right_before - (now[2] or set()))))
    return out


def run_case(args):
    engine, converter, sep, work, original_path, kind, seed, orig_count = args[:8]
    baseline = args[8] if len(args) > 8 else None
    stem = "%s.%s.%d" % (os.path.splitext(os.path.basename(original_path))[0], kind.replace(" ", "_").replace("%", ""), seed)
    damaged = os.path.join(work, stem + ".xlsx")
    first = os.path.join(work, stem + ".First.xlsx")
    second = os.path.join(work, stem + ".Second.xlsx")
    with open(original_path, "rb") as f:
        data = f.read()
    with open(damaged, "wb") as f:
        f.write(damage(data, kind, seed))
    rc, err = run_engine(engine, sep, damaged, first, second, work)
    intact = placed_values(original_path) or {}
    r1 = convert(converter, first, os.path.join(work, stem + "_01.xlsx"), original_path, intact)
    r2 = convert(converter, second, os.path.join(work, stem + "_02.xlsx"), original_path, intact)
    # Per result: cells that differ from the intact workbook (their text shows the damage, the rest),
    # and against the previous release's build when one is named.
    details = {"differ": [r1[3:5], r2[3:5]]}
    if baseline:
        import time
        start = time.monotonic()
        details["baseline"] = against_baseline(baseline, sep, work, stem, damaged, original_path, intact, (r1, r2))
        details["baseline_seconds"] = time.monotonic() - start
    return stem, damaged, first, second, rc, err, r1[:2], r2[:2], details


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="*", help="folders of .xlsx workbooks, or workbooks (default: ../shared/corpus/xlsx"
                    " beside the repository, else the repository's own tests/data/xlsx); a folder that is not there"
                    " is passed over")
    ap.add_argument("--engine", default=os.path.join(root, "build", "package_engine", "VexmoraForExcelU"))
    ap.add_argument("--xlsxconvert", default=os.path.join(root, "build", "tools", "xlsxconvert", "xlsxconvert"),
                    help="the converter that makes the results _01 and _02 of the packages")
    ap.add_argument("--source-root", default=root)
    ap.add_argument("--seeds", type=int, default=4)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--soffice", action="store_true", help="also open every Second package in LibreOffice")
    ap.add_argument("--kinds", help="comma-separated subset of the damage kinds")
    ap.add_argument("--results-only", action="store_true",
                    help="only compare the results _01 and _02 (no openpyxl shares, no checks of the packages)")
    ap.add_argument("--sample", type=int, default=0,
                    help="sweep this many workbooks of each folder, chosen with --sample-seed (0: all)")
    ap.add_argument("--sample-seed", type=int, default=1)
    ap.add_argument("--json", help="write the per-case results here")
    ap.add_argument("--keep", help="keep the damaged copies and packages in this folder")
    ap.add_argument("--baseline-engine", help="the previous release's engine: the moved-bytes kinds report the cells"
                    " its results hold right that this build's results lose (with --baseline-xlsxconvert)")
    ap.add_argument("--baseline-xlsxconvert", help="the previous release's converter, for --baseline-engine")
    args = ap.parse_args()
    corpus = args.corpus
    if not corpus:
        # A clone alone sweeps the repository's own fixtures.
        shared = os.path.join(root, "..", "shared", "corpus", "xlsx")
        corpus = [shared if os.path.isdir(shared) else os.path.join(root, "tests", "data", "xlsx")]
        print("sweeping %s" % os.path.normpath(corpus[0]))
    files = []
    for c in corpus:
        if os.path.isfile(c):
            files.append(c)
        elif os.path.isdir(c):
            found = sorted(os.path.join(c, n) for n in os.listdir(c) if n.endswith(".xlsx"))
            if 0 < args.sample < len(found):
                found = sorted(random.Random(args.sample_seed).sample(found, args.sample))
            files += found
        else:
            print("no corpus at %s: passed over" % c)
    files = sorted(set(os.path.abspath(f) for f in files))
    if not files:
        print("no workbooks to sweep")
        return 77
    for tool in (args.engine, args.xlsxconvert):
        if not os.access(tool, os.X_OK):
            print("%s is not built: build it (cmake --build build --target VexmoraForExcelU xlsxconvert)"
                  " or name it with --engine / --xlsxconvert" % tool)
            return 2
    baseline = None
    if args.baseline_engine or args.baseline_xlsxconvert:
        baseline = (os.path.abspath(args.baseline_engine or ""), os.path.abspath(args.baseline_xlsxconvert or ""))
        if not all(os.access(tool, os.X_OK) for tool in baseline):
            print("name both the previous release's engine and converter: --baseline-engine, --baseline-xlsxconvert")
            return 2
    sep = separator(args.source_root)
    kinds = [k for k in KINDS if not args.kinds or k in args.kinds.split(",")]
    work = args.keep or tempfile.mkdtemp(prefix="vx-sweep-")
    os.makedirs(work, exist_ok=True)
    originals = {}
    cached = {}
    by_xml = set()  # workbooks that openpyxl cannot open even intact: counted from their XML
    for f in files:
        if args.results_only:
            originals[f], cached[f] = {}, {}
            continue
        cells, err = held_cells(f)
        if cells is None:
            by_xml.add(f)
            cells = xml_cells(f) or {}
        originals[f] = cells
        cached[f] = cached_values(f) if f not in by_xml else {}
    jobs = [(os.path.abspath(args.engine), os.path.abspath(args.xlsxconvert), sep, work, f, k, s, len(originals[f]), baseline)
            for k in kinds for s in seeds_for(k, args.seeds) for f in files]
    # A text-mode transfer that finds no CR LF pair to change leaves the workbook as it was.
    jobs = [j for j in jobs if j[5] != "CR out of every CR LF" or b"\r\n" in open(j[4], "rb").read()]
    # Nor does a workbook without a CR LF pair in deflated data lose a lone CR there, nor one without a
    # worksheet entry bytes of its header.
    jobs = [j for j in jobs if j[5] not in ("a lone CR taken out", "1-20 bytes removed in a local header")
            or damage(open(j[4], "rb").read(), j[5], j[6]) != open(j[4], "rb").read()]
    jobs = [j for j in jobs if j[5] not in DESCRIPTOR_KINDS
            or damage(open(j[4], "rb").read(), j[5], j[6]) != with_descriptors(open(j[4], "rb").read(), True)]
    # Two workbooks of one name in different folders keep their damaged copies apart.
    jobs = [j[:3] + (os.path.join(work, str(files.index(j[4]))),) + j[4:] for j in jobs]
    for j in jobs:
        os.makedirs(j[3], exist_ok=True)
    failures = []
    results = []
    totals = {k: [0.0, 0, 0, 0, 0.0, 0, 0] for k in kinds}
    # held cells, original cells, Second opened, runs, sum of shares, wrong cells (better package), wrong cells (Second)
    cut_totals = [0.0, 0]
    # per kind: result pairs, cells of the intact workbooks, cells as in the intact workbook in _01
    # and in _02, pairs where _02 holds fewer of them, cells with a value in _01 and in _02
    pairs = {k: [0, 0, 0, 0, 0, 0, 0] for k in kinds}
    # per kind and result: cells that differ from the intact workbook, [text shows the damage, the rest],
    # and against the previous release: [its cells as in the intact workbook, its cells that differ,
    # its right cells lost in this build's result]
    differ_parts = {k: [[0, 0], [0, 0]] for k in kinds}
    versus = {k: [[0, 0, 0], [0, 0, 0]] for k in kinds}
    intact_counts = {f: len(placed_values(f) or {}) for f in files}
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        runs = list(pool.map(timed_case, jobs))
        # The intact workbooks' results and run times, which moved bytes are measured against.
        shift_files = sorted(set(j[4] for j in jobs if j[5] in SHIFT_KINDS))
        refs = [(j[0], j[1], j[2], os.path.join(work, "intact-%d" % files.index(f)), f, "intact", 1, 0)
                for f in shift_files for j in jobs[:1]]
        for r in refs:
            os.makedirs(r[3], exist_ok=True)
        reference = {}
        for r, run in zip(refs, pool.map(timed_case, refs)):
            reference[r[4]] = (road_cells(os.path.join(r[3], run[0] + "_01.xlsx")),
                               road_cells(os.path.join(r[3], run[0] + "_02.xlsx")), run[-1],
                               [result_values(os.path.join(r[3], run[0] + suffix + ".xlsx"),
                                              os.path.join(r[3], run[0] + package), r[4])
                                for suffix, package in (("_01", ".First.xlsx"), ("_02", ".Second.xlsx"))])
        if args.results_only:
            firsts = seconds = [(None, None)] * len(runs)
        else:
            readers = [held_xml if job[4] in by_xml else held_cells for job in jobs]
            firsts = [fut.result() for fut in [pool.submit(rd, r[2]) for rd, r in zip(readers, runs)]]
            seconds = [fut.result() for fut in [pool.submit(rd, r[3]) for rd, r in zip(readers, runs)]]
    for job, run, (fc, ferr), (sc, serr) in zip(jobs, runs, firsts, seconds):
        f, kind = job[4], job[5]
        stem, damaged, first, second, rc, err, (r1, m1), (r2, m2), details = run[:9]
        for i in (0, 1):
            for j in (0, 1):
                differ_parts[kind][i][j] += details["differ"][i][j] or 0
            for j, n in enumerate(details.get("baseline", [(0, 0, 0), (0, 0, 0)])[i]):
                versus[kind][i][j] += n
        if r1 is not None or r2 is not None:
            # A result that could not be made holds no cells. The pair is judged by the cells that
            # hold what the intact workbook holds there: a cell that damage made up counts for none.
            p = pairs[kind]
            p[0] += 1
            p[1] += intact_counts[f]
            p[2] += m1 or 0
            p[3] += m2 or 0
            p[5] += r1 or 0
            p[6] += r2 or 0
            if (m2 or 0) < (m1 or 0):
                p[4] += 1
                failures.append("%s: the result _02 holds %s cells as in the intact workbook, _01 %d"
                                % (stem, m2 if m2 is not None else "no", m1))
        if args.results_only:
            results.append({"case": stem, "kind": kind, "file": os.path.basename(f), "cells_01": r1, "cells_02": r2,
                            "matching_01": m1, "matching_02": m2, "differ": details["differ"],
                            "baseline": details.get("baseline"),
                            "exit": rc, "stderr": err.strip()[:500]})
            continue
        orig = originals[f]
        s1, s2 = share(orig, fc), share(orig, sc)
        best = max(s1, s2)
        t = totals[kind]
        t[0] += best * len(orig)
        t[1] += len(orig)
        t[3] += 1
        t[4] += best
        t[5] += wrong(orig, fc if s1 >= s2 else sc, cached[f])
        t[6] += wrong(orig, sc, cached[f])
        if kind == "truncated to 80%":
            # The cells whose text lies wholly in the bytes kept.
            limits = before_cut(f, os.path.getsize(damaged))
            kept = xml_cells(f, limits) or {}
            keys = [k for k in orig if k in kept]
            best_cells = fc if s1 >= s2 else sc
            cut_totals[0] += sum(1 for k in keys if best_cells is not None and best_cells.get(k) == orig[k])
            cut_totals[1] += len(keys)
        if kind.startswith("intact"):
            # Every part comes through unchanged in the First package.
            try:
                # A folder entry (a name ending in "/", no data) is no part.
                with zipfile.ZipFile(f) as a, zipfile.ZipFile(first) as b:
                    want = {i.filename: a.read(i) for i in a.infolist() if not i.is_dir()}
                    got = {i.filename: b.read(i) for i in b.infolist() if not i.is_dir()}
                bad = sorted(n for n in want if got.get(n) != want[n])
            except Exception as e:  # noqa: BLE001
                bad = ["(%s)" % e]
            if bad:
                failures.append("%s: parts not whole in the First package: %s" % (stem, ", ".join(bad)))
            rebuilt = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels"}
            try:
                with zipfile.ZipFile(second) as b:
                    got = {i.filename: b.read(i) for i in b.infolist() if not i.is_dir()}
                # Relationship parts may lose relationships the rebuilt workbook cannot back (a pivot
                # table whose cache the workbook part no longer lists).
                bad = sorted(n for n in want if n not in rebuilt and got.get(n) != want[n]
                             and not (n.endswith(".rels") and n in got))
            except Exception as e:  # noqa: BLE001
                bad = ["(%s)" % e]
            if bad:
                failures.append("%s: parts lost or changed in the Second package: %s" % (stem, ", ".join(bad)))
        if sc is not None:
            t[2] += 1
        elif os.path.exists(second) and kept_as_found(first, second):
            print("note: %s: openpyxl cannot open the Second package, which carries %s as found (%s)"
                  % (stem, ", ".join(kept_as_found(first, second)), serr))
        elif os.path.exists(second):
            failures.append("%s: openpyxl cannot open the Second package: %s" % (stem, serr))
        else:
            failures.append("%s: no Second package (exit %d) %s" % (stem, rc, err.strip()[:200]))
        results.append({"case": stem, "kind": kind, "file": os.path.basename(f), "cells": len(orig),
                        "cells_01": r1, "cells_02": r2, "matching_01": m1, "matching_02": m2,
                        "differ": details["differ"], "baseline": details.get("baseline"), "first": s1, "second": s2, "wrong": wrong(orig, fc if s1 >= s2 else sc, cached[f]),
                        "wrong_second": wrong(orig, sc, cached[f]),
                        "exit": rc, "stderr": err.strip()[:500]})
    lo_refused = []
    if args.soffice and shutil.which("soffice"):
        seconds_present = [r[3] for r in runs if os.path.exists(r[3])]
        out = os.path.join(work, "lo")
        os.makedirs(out, exist_ok=True)
        profile = os.path.join(work, "lo-profile")
        for i in range(0, len(seconds_present), 40):
            batch = seconds_present[i:i + 40]
            subprocess.run(["soffice", "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
                            "--convert-to", "csv", "--outdir", out] + batch,
                           env=dict(os.environ, HOME=work), capture_output=True, timeout=1800)
        for s in seconds_present:
            if not os.path.exists(os.path.join(out, os.path.splitext(os.path.basename(s))[0] + ".csv")):
                lo_refused.append(os.path.basename(s))
                failures.append("%s: LibreOffice cannot open the Second package" % os.path.basename(s))
    print("cells of the results that hold what the intact workbook holds at their place, per kind of damage"
          " (_01 from the First package, _02 from the Second; cells with a value in brackets):")
    print("  %-50s %6s %14s %24s %24s %s" % ("damage", "pairs", "intact cells", "cells in _01", "cells in _02",
                                            "pairs where _02 holds fewer"))
    for k in kinds:
        n, total, c1, c2, fewer, v1, v2 = pairs[k]
        print("  %-50s %6d %14s %24s %24s %d" % (k, n, "{:,}".format(total), "{:,} ({:,})".format(c1, v1),
                                                "{:,} ({:,})".format(c2, v2), fewer))
    print("cells of each result that differ from the intact workbook at their place: those whose text shows the"
          " damage (a few characters one bit off) + the rest (values from elsewhere):")
    print("  %-34s %22s %22s" % ("damage", "_01 differ", "_02 differ"))
    for k in kinds:
        (a1, b1), (a2, b2) = differ_parts[k]
        print("  %-34s %22s %22s" % (k, "{:,} + {:,}".format(a1, b1), "{:,} + {:,}".format(a2, b2)))
    if baseline:
        print("against the previous release's build on the same copies (%s, %s): cells as in the intact workbook,"
              " cells that differ, and the previous release's right cells that this build's result loses:" % baseline)
        print("  %-34s %12s %12s %12s %12s %12s %12s %10s %10s" % (
            "damage", "_01 before", "_01 now", "_02 before", "_02 now", "differ bef.", "differ now",
            "_01 lost", "_02 lost"))
        for k in kinds:
            (w1, d1, l1), (w2, d2, l2) = versus[k]
            n = pairs[k]
            (a1, b1), (a2, b2) = differ_parts[k]
            print("  %-34s %12s %12s %12s %12s %12s %12s %10s %10s" % (
                k, "{:,}".format(w1), "{:,}".format(n[2]), "{:,}".format(w2), "{:,}".format(n[3]),
                "{:,}/{:,}".format(d1, d2), "{:,}/{:,}".format(a1 + b1, a2 + b2), "{:,}".format(l1), "{:,}".format(l2)))
    for k in ([] if args.results_only else kinds):
        if k == kinds[0]:
            print("share of the intact workbooks' cells held by the better package, per kind of damage:")
        held, total, opened, n, shares, bad, bad_second = totals[k]
        print("  %-50s %6.1f%% of all cells, %6.1f%% per workbook on average  (%d runs; %d Second packages opened in openpyxl;"
              " %d cells not as in the intact workbook, %d of the Second packages' cells)"
              % (k, 100.0 * held / total if total else 100.0, 100.0 * shares / n if n else 100.0, n, opened, bad,
                 bad_second))
        if k == "truncated to 80%" and cut_totals[1]:
            print("  %-50s %6.1f%%" % ("  (of the cells before the cut)", 100.0 * cut_totals[0] / cut_totals[1]))
    shift_report(jobs, runs, reference, work)
    if by_xml:
        print("  counted from the XML (openpyxl cannot open the intact workbook): "
              + ", ".join(sorted(os.path.basename(f) for f in by_xml)))
    if args.soffice:
        print("  LibreOffice refused %d Second packages" % len(lo_refused))
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(results, f, indent=1)
    for msg in failures:
        print("FAIL " + msg)
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
