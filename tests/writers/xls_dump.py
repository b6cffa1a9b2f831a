#!/usr/bin/python3
"""Reads a workbook independently of the writer and prints what the tests compare.

   xls_dump.py book <file>     cells, strings, fonts, XFs, merges, sizes (through xlrd)
   xls_dump.py records <file>  the BIFF record walk of the Workbook stream (through olefile)
   xls_dump.py props <file>    the summary property sets (through olefile)

One finding per line; strings are printed as JSON with ASCII escapes."""
import json
import struct
import sys


def q(text):
    return json.dumps(text, ensure_ascii=True)


def book(path):
    import xlrd
    import xlrd.book
    unpack = xlrd.book.unpack_SST_table
    counts = []

    def counting(*args):
        result = unpack(*args)
        counts.append(len(result[0]))
        return result
    xlrd.book.unpack_SST_table = counting
    wb = xlrd.open_workbook(path, formatting_info=True)
    print("sheets %d" % wb.nsheets)
    for i, f in enumerate(wb.font_list):
        print("font %d %s height=%d weight=%d italic=%d struck=%d colour=%d family=%d charset=%d"
              % (i, q(f.name), f.height, f.weight, f.italic, f.struck_out, f.colour_index,
                 f.family, f.character_set))
    for i, x in enumerate(wb.xf_list):
        a, b, p = x.alignment, x.border, x.background
        print("xf %d font=%d format=%d style=%d halign=%d valign=%d wrap=%d "
              "border=%d,%d,%d,%d bcolour=%d,%d,%d,%d pattern=%d fg=%d"
              % (i, x.font_index, x.format_key, x.is_style, a.hor_align, a.vert_align,
                 a.text_wrapped, b.left_line_style, b.right_line_style, b.top_line_style,
                 b.bottom_line_style, b.left_colour_index, b.right_colour_index,
                 b.top_colour_index, b.bottom_colour_index, p.fill_pattern,
                 p.pattern_colour_index))
    for k in sorted(wb.format_map):
        print("format %d %s" % (k, q(wb.format_map[k].format_str)))
    for s in range(wb.nsheets):
        sh = wb.sheet_by_index(s)
        print("sheet %d %s rows=%d cols=%d" % (s, q(sh.name), sh.nrows, sh.ncols))
        for r in range(sh.nrows):
            for c in range(sh.row_len(r)):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                kind = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_BLANK: "blank",
                        xlrd.XL_CELL_NUMBER: "number"}.get(cell.ctype, str(cell.ctype))
                print("cell %d %d %d %s xf=%d %s" % (s, r, c, kind, cell.xf_index,
                                                     q(cell.value)))
                runs = sh.rich_text_runlist_map.get((r, c))
                if runs:
                    print("runs %d %d %d %s" % (s, r, c, " ".join("%d:%d" % t for t in runs)))
        for r1, r2, c1, c2 in sh.merged_cells:
            print("merged %d %d %d %d %d" % (s, r1, r2 - 1, c1, c2 - 1))
        for c in sorted(sh.colinfo_map):
            print("colwidth %d %d %d" % (s, c, sh.colinfo_map[c].width))
        for r in sorted(sh.rowinfo_map):
            print("rowheight %d %d %d" % (s, r, sh.rowinfo_map[r].height))
    print("sst %d" % sum(counts))


def records(path):
    import olefile
    ole = olefile.OleFileIO(path)
    data = ole.openstream("Workbook").read()
    pos = 0
    sheet = -1
    bofs = []
    while pos + 4 <= len(data):
        rtype, length = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + length]
        if pos + 4 + length > len(data):
            print("error record 0x%04X at %d runs past the stream" % (rtype, pos))
            sys.exit(1)
        line = "rec %04X %d" % (rtype, length)
        if rtype == 0x0809:
            bofs.append(pos)
            if struct.unpack_from("<H", body, 2)[0] == 0x10:
                sheet += 1
            line += " bof %04X" % struct.unpack_from("<H", body, 2)[0]
        elif rtype == 0x0085:
            line += " boundsheet offset=%d name=%s" % (struct.unpack_from("<I", body, 0)[0],
                                                      q(body[8:8 + body[6]].decode("latin-1")))
        elif rtype == 0x008C:
            line += " country %d %d" % struct.unpack_from("<HH", body, 0)
        elif rtype == 0x00FF:
            bucket = struct.unpack_from("<H", body, 0)[0]
            line += " extsst bucket=%d entries=%d" % (bucket, (length - 2) // 8)
        elif rtype == 0x00FC:
            line += " sst total=%d unique=%d" % struct.unpack_from("<II", body, 0)
        elif rtype == 0x0200:
            line += " dimensions %d %d %d %d" % struct.unpack_from("<IIHH", body, 0)
        elif rtype == 0x00E5:
            line += " mergedcells %d" % struct.unpack_from("<H", body, 0)[0]
        elif rtype == 0x01B6:
            line += " txo flags=%04X chars=%d runbytes=%d" % (
                struct.unpack_from("<H", body, 0)[0], *struct.unpack_from("<HH", body, 10))
        elif rtype == 0x005D:
            line += " obj type=%d id=%d" % struct.unpack_from("<HH", body, 4)
        elif rtype == 0x003C:
            line += " first=%d" % (body[0] if body else -1)
        elif rtype == 0x020B:
            line += " index rows=%d,%d defcolwidth=%d dbcells=%s" % (
                struct.unpack_from("<I", body, 4)[0], struct.unpack_from("<I", body, 8)[0],
                struct.unpack_from("<I", body, 12)[0],
                ",".join(str(v) for v in struct.unpack_from("<%dI" % ((length - 16) // 4),
                                                            body, 16)))
        elif rtype == 0x0055:
            line += " defcolwidth at=%d" % pos
        elif rtype == 0x00D7:
            line += " dbcell at=%d" % pos
        print(line)
        pos += 4 + length
    print("bofs %s" % ",".join(str(b) for b in bofs))
    check_dbcells(data)
    print("end %d %d" % (pos, len(data)))


def check_dbcells(data):
    """Every DBCELL must lead back to its block's first ROW record and to the first cell
    record of each row (the first offset counts from the end of the first ROW record)."""
    starts = {}
    pos = 0
    while pos + 4 <= len(data):
        rtype, length = struct.unpack_from("<HH", data, pos)
        starts[pos] = rtype
        pos += 4 + length
    bad = 0
    count = 0
    for pos, rtype in starts.items():
        if rtype != 0x00D7:
            continue
        count += 1
        length = struct.unpack_from("<H", data, pos + 2)[0]
        first_row = pos - struct.unpack_from("<I", data, pos + 4)[0]
        if starts.get(first_row) != 0x0208:
            bad += 1
            continue
        cell = first_row + 20
        for i in range((length - 4) // 2):
            cell += struct.unpack_from("<H", data, pos + 8 + 2 * i)[0]
            nxt = starts.get(cell)
            # A row without cells points at the next row's cells or at the DBCELL itself.
            if nxt not in (0x00FD, 0x0201, 0x00D7):
                bad += 1
    print("dbcell-check %d bad=%d" % (count, bad))


def props(path):
    import olefile
    ole = olefile.OleFileIO(path)
    print("streams %s" % ",".join(sorted("/".join(e) for e in ole.listdir())))
    m = ole.get_metadata()
    for name in ("title", "subject", "author", "keywords", "creating_application",
                 "last_saved_by", "security", "company"):
        v = getattr(m, name)
        if isinstance(v, bytes):
            cp = (m.codepage or 1252) & 0xFFFF
            v = v.decode({65001: "utf-8"}.get(cp, "cp%d" % cp))
        print("prop %s %s" % (name, q(v) if isinstance(v, str) else v))
    print("created %s" % (m.create_time is not None))
    print("codepage %s" % m.codepage)


def drawings(path, prefix):
    """Writes the drawing group and each sheet's drawing (MSODRAWINGGROUP or MSODRAWING
    bodies with the CONTINUE records right after them) to <prefix>group and <prefix>sheetN."""
    import olefile
    data = olefile.OleFileIO(path).openstream("Workbook").read()
    pos = 0
    sheet = -1
    parts = {}
    last = None
    while pos + 4 <= len(data):
        rtype, length = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + length]
        if rtype == 0x0809 and struct.unpack_from("<H", body, 2)[0] == 0x10:
            sheet += 1
        if rtype == 0x00EB:
            last = "group"
        elif rtype == 0x00EC:
            last = "sheet%d" % sheet
        elif rtype != 0x003C:
            last = None
        if last is not None:
            parts.setdefault(last, bytearray()).extend(body)
        pos += 4 + length
    for name, part in sorted(parts.items()):
        with open(prefix + name, "wb") as f:
            f.write(part)
        print("part %s %d" % (name, len(part)))


if __name__ == "__main__":
    if sys.argv[1] == "drawings":
        drawings(sys.argv[2], sys.argv[3])
    else:
        {"book": book, "records": records, "props": props}[sys.argv[1]](sys.argv[2])
