#!/usr/bin/python3
"""Compares, cell by cell, how python3-xlrd (formatting_info) sees a source .xls and its
repaired copy: the value and every attribute of the look the save road carries.

compare_looks.py SOURCE REPAIRED

Prints tab-separated lines:
  biff<TAB>version                 the source's BIFF version as xlrd sees it (80 = BIFF8)
  NAME<TAB>matched<TAB>total       per attribute: value, number_format, font_name, font_size,
                                   bold, italic, underline, font_colour, fill_pattern,
                                   fill_colours, edge_left, edge_right, edge_top, edge_bottom,
                                   edge_diagonal, merges, widths, heights
  added<TAB>edges<TAB>fills        cells of the copy with an edge or a fill the source
                                   cell does not have
  miss<TAB>what<TAB>sheet<TAB>row<TAB>col<TAB>source<TAB>copy      (at most 40 lines)

Sheets are paired by name; every cell the source holds (blank cells with a format too) is
compared. Colours are compared as RGB through each book's own palette (system colours as
None); an edge's colour only where it has a line, the fill's colours only where it has a
pattern. Bold is the weight readers draw by (700 and above), not the flag bit
xlrd reports. Values: numbers equal to 1e-12, texts, Booleans and errors exactly.
"""
import math
import sys
import xlrd

ATTRS = ("value", "number_format", "font_name", "font_size", "bold", "italic", "underline", "font_colour",
         "fill_pattern", "fill_colours", "edge_left", "edge_right", "edge_top", "edge_bottom", "edge_diagonal",
         "merges", "widths", "heights")


def open_book(path):
    return xlrd.open_workbook(path, formatting_info=True, ragged_rows=True, logfile=open("/dev/null", "w"))


def rgb(book, index):
    return book.colour_map.get(index)


def look(book, xf_index):
    """The attributes of one XF as a dict (values comparable between books)."""
    xf = book.xf_list[xf_index]
    font = book.font_list[xf.font_index] if xf.font_index < len(book.font_list) else None
    fmt = book.format_map.get(xf.format_key)
    b = xf.border
    bg = xf.background
    out = {
        "number_format": fmt.format_str if fmt is not None else None,
        "font_name": font.name if font else None,
        "font_size": font.height if font else None,
        "bold": font.weight >= 700 if font else None,  # what readers draw: the weight
        "italic": bool(font.italic) if font else None,
        "underline": font.underline_type if font else None,
        "font_colour": rgb(book, font.colour_index) if font else None,
        "fill_pattern": bg.fill_pattern,
        "fill_colours": (rgb(book, bg.pattern_colour_index), rgb(book, bg.background_colour_index))
        if bg.fill_pattern else None,
    }
    for name, style, colour in (("edge_left", b.left_line_style, b.left_colour_index),
                                ("edge_right", b.right_line_style, b.right_colour_index),
                                ("edge_top", b.top_line_style, b.top_colour_index),
                                ("edge_bottom", b.bottom_line_style, b.bottom_colour_index)):
        out[name] = (style, rgb(book, colour) if style else None)
    diag = b.diag_line_style if (b.diag_down or b.diag_up) else 0
    out["edge_diagonal"] = (diag, bool(b.diag_down) if diag else None, bool(b.diag_up) if diag else None,
                            rgb(book, b.diag_colour_index) if diag else None)
    return out


def value_of(cell):
    t = cell.ctype
    if t in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE):
        return ("N", float(cell.value))
    if t == xlrd.XL_CELL_TEXT:
        return ("S", cell.value) if cell.value != "" else ("", None)
    if t == xlrd.XL_CELL_BOOLEAN:
        return ("B", bool(cell.value))
    if t == xlrd.XL_CELL_ERROR:
        return ("E", cell.value)
    return ("", None)


def same_value(a, b):
    if a[0] != b[0]:
        return False
    if a[0] == "N":
        x, y = a[1], b[1]
        return x == y or (math.isnan(x) and math.isnan(y)) or abs(x - y) <= 1e-12 * max(abs(x), abs(y))
    return a[1] == b[1]


def main(argv):
    src, out = open_book(argv[1]), open_book(argv[2])
    counts = {k: [0, 0] for k in ATTRS}
    added_edges = added_fills = 0
    misses = []
    looks_src, looks_out = {}, {}

    def miss(what, sheet, r, c, a, b):
        if len(misses) < 40:
            misses.append("miss\t%s\t%s\t%d\t%d\t%r\t%r" % (what, sheet, r, c, a, b))

    print("biff\t%d" % src.biff_version)
    out_sheets = {out.sheet_by_index(i).name: out.sheet_by_index(i) for i in range(out.nsheets)}
    for si in range(src.nsheets):
        s = src.sheet_by_index(si)
        o = out_sheets.get(s.name)
        for r in range(s.nrows):
            for c in range(s.row_len(r)):
                cell = s.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                v = value_of(cell)
                ocell = None
                if o is not None and r < o.nrows and c < o.row_len(r):
                    ocell = o.cell(r, c)
                    if ocell.ctype == xlrd.XL_CELL_EMPTY:
                        ocell = None
                if v[0]:
                    counts["value"][1] += 1
                    ov = value_of(ocell) if ocell is not None else ("", None)
                    if same_value(v, ov):
                        counts["value"][0] += 1
                    else:
                        miss("value", s.name, r, c, v, ov)
                if ocell is None:
                    for k in ATTRS[1:15]:
                        counts[k][1] += 1
                    continue
                a = looks_src.setdefault(cell.xf_index, look(src, cell.xf_index))
                b = looks_out.setdefault(ocell.xf_index, look(out, ocell.xf_index))
                for k in ATTRS[1:15]:
                    counts[k][1] += 1
                    if a[k] == b[k]:
                        counts[k][0] += 1
                    else:
                        miss(k, s.name, r, c, a[k], b[k])
                if any(b[e][0] and not a[e][0] for e in ("edge_left", "edge_right", "edge_top", "edge_bottom",
                                                          "edge_diagonal")):
                    added_edges += 1
                if b["fill_pattern"] and not a["fill_pattern"]:
                    added_fills += 1
        omerges = set(tuple(m) for m in o.merged_cells) if o is not None else set()
        for m in s.merged_cells:
            counts["merges"][1] += 1
            counts["merges"][0] += tuple(m) in omerges
        for c, info in s.colinfo_map.items():
            if c > 255:
                continue
            counts["widths"][1] += 1
            oinfo = o.colinfo_map.get(c) if o is not None else None
            counts["widths"][0] += oinfo is not None and oinfo.width == info.width
        for r, info in s.rowinfo_map.items():
            if not info.height_mismatch:
                continue
            counts["heights"][1] += 1
            oinfo = o.rowinfo_map.get(r) if o is not None else None
            counts["heights"][0] += oinfo is not None and oinfo.height == info.height
    for k in ATTRS:
        print("%s\t%d\t%d" % (k, counts[k][0], counts[k][1]))
    print("added\t%d\t%d" % (added_edges, added_fills))
    for m in misses:
        print(m)


if __name__ == "__main__":
    main(sys.argv)
