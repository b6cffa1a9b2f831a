#!/usr/bin/python3
"""Independent reader of a Word 97-2003 document for the writer tests.

Prints one tab-separated line per finding, key first:
  stream <name> <size>           every stream of the compound file
  fib <field> <value>            FIB fields by name
  story <index> <text>           the text of each story (control characters as \\xNN)
  chpx <cp> <cpLim> <hex>        character property runs (CPs of the whole document)
  papx <cp> <cpLim> <hex>        paragraph property runs (large lists read from "Data")
  papxdata <cp>                  a paragraph whose list lives in "Data"
  sep <cp> <cpLim> <hex>         sections and their property lists
  font <index> <name> <ffid> <weight> <chs>
  fld <story> <cp> <ch> <flags>  field characters
  bkmk <name> <cp> <cpLim>       bookmarks
  txbx <cp> <cpLim> <lid> <iNextReuse>   text-box story entries
  txbkd <cp> <itxbxs>            text-box break descriptors
  spa <cp> <spid> <left> <top> <right> <bottom> <flags>   shape anchors
  assoc <index> <text>           associated strings
  chpxpages <count>  papxpages <count>
  error <text>                   a structural fault
Exit status 0 when the file could be read at all."""
import struct
import sys

import olefile

FC_LCB = {
    "StshfOrig": 0x9A, "Stshf": 0xA2, "PlcfSed": 0xCA, "PlcfBteChpx": 0xFA,
    "PlcfBtePapx": 0x102, "SttbfFfn": 0x112, "PlcfFldMom": 0x11A, "SttbfBkmk": 0x142,
    "PlcfBkf": 0x14A, "PlcfBkl": 0x152, "Dop": 0x192, "SttbfAssoc": 0x19A, "Clx": 0x1A2,
    "PlcSpaMom": 0x1DA, "DggInfo": 0x22A, "PlcftxbxTxt": 0x25A, "PlcfFldTxbx": 0x262,
    "PlcfTxbxBkd": 0x2F2,
}
CCP = {"ccpText": 0x4C, "ccpFtn": 0x50, "ccpHdd": 0x54, "ccpAtn": 0x5C, "ccpEdn": 0x60,
       "ccpTxbx": 0x64, "ccpHdrTxbx": 0x68}

errors = []


def err(text):
    errors.append(text)


def esc(s):
    return "".join(c if 32 <= ord(c) < 127 or ord(c) > 159 else "\\x%02x" % ord(c) for c in s)


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def i32(b, o):
    return struct.unpack_from("<i", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def plc(data, count_size, label):
    """Splits a PLC into (cps, entries) given the entry size."""
    if not data:
        return [], []
    if (len(data) - 4) % (4 + count_size):
        err("%s: size %d does not fit entries of %d bytes" % (label, len(data), count_size))
        return [], []
    n = (len(data) - 4) // (4 + count_size)
    cps = [i32(data, 4 * i) for i in range(n + 1)]
    entries = [data[4 * (n + 1) + count_size * i: 4 * (n + 1) + count_size * (i + 1)]
               for i in range(n)]
    return cps, entries


def sprm_size(code, b, o):
    spra = code >> 13
    if spra in (0, 1):
        return 1
    if spra in (2, 4, 5):
        return 2
    if spra == 3:
        return 4
    if spra == 7:
        return 3
    if code in (0xD608, 0xD606):
        return u16(b, o) + 1
    return b[o] + 1


def check_grpprl(b, label):
    o = 0
    while o < len(b):
        if o + 2 > len(b):
            err("%s: sprm cut short" % label)
            return
        code = u16(b, o)
        size = sprm_size(code, b, o + 2)
        if o + 2 + size > len(b):
            err("%s: operand of sprm %04x runs past the list" % (label, code))
            return
        o += 2 + size


def main(path):
    ole = olefile.OleFileIO(path)
    names = ["/".join(e) for e in ole.listdir(streams=True, storages=False)]
    for n in names:
        print("stream\t%s\t%d" % (esc(n), ole.get_size(n)))
    wd = ole.openstream("WordDocument").read()
    tbl = ole.openstream("1Table").read()
    data = ole.openstream("Data").read() if "Data" in names else b""

    fib = {"wIdent": u16(wd, 0), "nFib": u16(wd, 2), "flags": wd[0x0B], "fcMin": u32(wd, 0x18),
           "fcMac": u32(wd, 0x1C), "csw": u16(wd, 0x20), "clw": u16(wd, 0x3E),
           "cbMac": u32(wd, 0x40), "cfclcb": u16(wd, 0x98)}
    for k, o in CCP.items():
        fib[k] = i32(wd, o)
    for k, o in FC_LCB.items():
        fib["fc" + k] = u32(wd, o)
        fib["lcb" + k] = u32(wd, o + 4)
    for k, v in fib.items():
        print("fib\t%s\t%d" % (k, v))

    def table(name):
        fc, lcb = fib["fc" + name], fib["lcb" + name]
        if fc + lcb > len(tbl):
            err("%s runs past the table stream" % name)
            return b""
        return tbl[fc:fc + lcb]

    # Bytes past cbMac are ignored by readers; the writer pads short streams with zeros.
    if fib["cbMac"] > len(wd) or any(wd[fib["cbMac"]:]):
        err("cbMac %d but WordDocument has %d bytes" % (fib["cbMac"], len(wd)))

    # Piece table.
    clx = table("Clx")
    if len(clx) < 5 or clx[0] != 2:
        err("no piece table")
        return
    lcb = u32(clx, 1)
    cps, pcds = plc(clx[5:5 + lcb], 8, "PlcPcd")
    text = ""
    for i, pcd in enumerate(pcds):
        fc = u32(pcd, 2)
        if fc & 0x40000000:
            err("compressed piece")
        n = cps[i + 1] - cps[i]
        text += wd[fc:fc + 2 * n].decode("utf-16-le", "replace")
    total = cps[-1] if cps else 0
    text_start = u32(pcds[0], 2) if pcds else 0
    ccps = [fib[k] for k in CCP]
    expected = sum(ccps) + (1 if sum(ccps) > fib["ccpText"] else 0)
    if total != expected:
        err("piece table holds %d CPs, stories add up to %d" % (total, expected))
    if fib["fcMac"] != text_start + 2 * total:
        err("fcMac %d is not the end of the text %d" % (fib["fcMac"], text_start + 2 * total))
    start = 0
    for i, k in enumerate(CCP):
        print("story\t%d\t%s" % (i, esc(text[start:start + ccps[i]])))
        start += ccps[i]
    if start < total:
        print("story\t7\t%s" % esc(text[start:]))

    def cp_of(fc):
        if (fc - text_start) % 2:
            err("odd FC %d" % fc)
        return (fc - text_start) // 2

    # Formatted disk pages.
    for kind in ("Chpx", "Papx"):
        bte = table("PlcfBte" + kind)
        fcs, pns = plc(bte, 4, "PlcfBte" + kind)
        print("%spages\t%d" % (kind.lower(), len(pns)))
        runs = []
        for i, pnb in enumerate(pns):
            pn = u32(pnb, 0)
            page = wd[pn * 512:pn * 512 + 512]
            if len(page) != 512:
                err("%s page %d outside the stream" % (kind, pn))
                continue
            crun = page[511]
            rgfc = [u32(page, 4 * j) for j in range(crun + 1)]
            if rgfc[0] != u32(bte, 4 * i) or rgfc[-1] != u32(bte, 4 * (i + 1)):
                err("%s page %d FCs do not match its bin table entry" % (kind, pn))
            if rgfc != sorted(rgfc):
                err("%s page %d FCs not ascending" % (kind, pn))
            width = 1 if kind == "Chpx" else 13
            header = 4 * (crun + 1) + width * crun
            for j in range(crun):
                off = page[4 * (crun + 1) + width * j] * 2
                if off and off < header:
                    err("%s page %d: record %d overlaps the header" % (kind, pn, j))
                if kind == "Chpx":
                    grpprl = page[off + 1: off + 1 + page[off]] if off else b""
                else:
                    cb = page[off]
                    if cb == 0:
                        cb2 = page[off + 1]
                        body = page[off + 2: off + 2 + 2 * cb2]
                    else:
                        body = page[off + 1: off + 1 + 2 * cb - 1]
                    if off + len(body) > 511:
                        err("papx record runs into the count byte")
                    grpprl = body[2:]
                    if len(grpprl) >= 6 and u16(grpprl, 0) == 0x6646:
                        pos = u32(grpprl, 2)
                        size = u16(data, pos)
                        grpprl = data[pos + 2: pos + 2 + size]
                        print("papxdata\t%d" % cp_of(rgfc[j]))
                check_grpprl(grpprl, "%s run at FC %d" % (kind, rgfc[j]))
                runs.append((cp_of(rgfc[j]), cp_of(rgfc[j + 1]), grpprl))
        for a, b in zip(runs, runs[1:]):
            if a[1] != b[0]:
                err("%s runs not contiguous at CP %d/%d" % (kind, a[1], b[0]))
        if runs and (runs[0][0] != 0 or runs[-1][1] != total):
            err("%s runs cover %d..%d of 0..%d" % (kind, runs[0][0], runs[-1][1], total))
        for r in runs:
            print("%s\t%d\t%d\t%s" % (kind.lower(), r[0], r[1], r[2].hex()))
            if kind == "Papx" and r[1] > 0 and text[r[1] - 1] not in "\r\x07\x0c":
                err("paragraph run ending at CP %d does not end with a paragraph mark" % r[1])

    # Sections.
    cps, seds = plc(table("PlcfSed"), 12, "PlcfSed")
    if not seds:
        err("no section")
    for i, sed in enumerate(seds):
        fc = u32(sed, 2)
        size = u16(wd, fc)
        grpprl = wd[fc + 2: fc + 2 + size]
        check_grpprl(grpprl, "section %d" % i)
        print("sep\t%d\t%d\t%s" % (cps[i], cps[i + 1], grpprl.hex()))

    # Fonts.
    ffn = table("SttbfFfn")
    n = u16(ffn, 0)
    o = 4
    for i in range(n):
        cb = ffn[o] + 1
        name = ffn[o + 40:o + cb].decode("utf-16-le").split("\0")[0]
        print("font\t%d\t%s\t%d\t%d\t%d" % (i, name, ffn[o + 1], u16(ffn, o + 2), ffn[o + 4]))
        o += cb
    if o != len(ffn):
        err("font table size %d, entries end at %d" % (len(ffn), o))

    # Fields.
    for story, name in ((0, "PlcfFldMom"), (5, "PlcfFldTxbx")):
        cps, flds = plc(table(name), 2, name)
        for cp, fld in zip(cps, flds):
            print("fld\t%d\t%d\t%d\t%d" % (story, cp, fld[0] & 0x1F, fld[1]))

    # Bookmarks.
    sttb = table("SttbfBkmk")
    names_b = []
    if sttb:
        count = u16(sttb, 2)
        o = 6
        for i in range(count):
            cch = u16(sttb, o)
            names_b.append(sttb[o + 2:o + 2 + 2 * cch].decode("utf-16-le"))
            o += 2 + 2 * cch
    bkf_cps, bkfs = plc(table("PlcfBkf"), 4, "PlcfBkf")
    bkl_cps, _ = plc(table("PlcfBkl"), 0, "PlcfBkl")
    if len(names_b) != len(bkfs):
        err("%d bookmark names for %d starts" % (len(names_b), len(bkfs)))
    for i, bkf in enumerate(bkfs):
        ibkl = u16(bkf, 0)
        end = bkl_cps[ibkl] if ibkl < len(bkl_cps) - 1 else -1
        print("bkmk\t%s\t%d\t%d" % (names_b[i] if i < len(names_b) else "?", bkf_cps[i], end))

    # Text boxes.
    cps, ftx = plc(table("PlcftxbxTxt"), 22, "PlcftxbxTxt")
    for i, e in enumerate(ftx):
        print("txbx\t%d\t%d\t%d\t%d" % (cps[i], cps[i + 1], i32(e, 14), i32(e, 0)))
    cps, bkd = plc(table("PlcfTxbxBkd"), 6, "PlcfTxbxBkd")
    for cp, e in zip(cps, bkd):
        print("txbkd\t%d\t%d" % (cp, struct.unpack_from("<h", e, 0)[0]))
    cps, spas = plc(table("PlcSpaMom"), 26, "PlcSpaMom")
    for cp, e in zip(cps, spas):
        spid, l, t, r, b = struct.unpack_from("<Iiiii", e, 0)
        print("spa\t%d\t%d\t%d\t%d\t%d\t%d\t%d" % (cp, spid, l, t, r, b, u16(e, 20)))
        if cp >= fib["ccpText"] or text[cp] != "\x08":
            err("shape anchor at CP %d is not a drawn-object character of the main text" % cp)

    assoc = table("SttbfAssoc")
    if assoc:
        count = u16(assoc, 2)
        o = 6
        for i in range(count):
            cch = u16(assoc, o)
            print("assoc\t%d\t%s" % (i, assoc[o + 2:o + 2 + 2 * cch].decode("utf-16-le")))
            o += 2 + 2 * cch

    for e in errors:
        print("error\t%s" % e)


if __name__ == "__main__":
    main(sys.argv[1])
