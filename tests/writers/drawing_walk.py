#!/usr/bin/python3
"""Walks Office drawing records independently of the writer and checks their framing.

   drawing_walk.py word <drawing group file> <picture data file>
   drawing_walk.py excel-group <file>
   drawing_walk.py excel-sheet <file>

Every container's length must be exactly the sum of its children; atoms must fit their
parent; property tables must be as long as their entries and complex data; FBSE, BLIP, FSP,
FDG and FDGG records must have their fixed sizes. Prints one line per finding for the test
to compare, "ok" at the end, or "error: ..." with exit status 1."""
import struct
import sys

BLIP_INSTANCE = {0xF01F: 0x7A8, 0xF01D: 0x46A, 0xF01E: 0x6E0}
COMPLEX_ARRAYS = {0xC145, 0xC146}  # pVertices, pSegmentInfo


class WalkError(Exception):
    pass


def need(cond, text):
    if not cond:
        raise WalkError(text)


def header(data, pos, end):
    need(pos + 8 <= end, "record header at %d runs past %d" % (pos, end))
    verinst, rtype, length = struct.unpack_from("<HHI", data, pos)
    need(pos + 8 + length <= end, "record 0x%04X at %d (length %d) runs past its parent end %d"
         % (rtype, pos, length, end))
    return verinst & 0xF, verinst >> 4, rtype, length


class Walker:
    def __init__(self, data, pictures=None):
        self.data = data
        self.pictures = pictures
        self.spid = None
        self.out = []

    def records(self, pos, end, depth):
        while pos < end:
            pos = self.record(pos, end, depth)
        need(pos == end, "children end at %d, container at %d" % (pos, end))

    def record(self, pos, end, depth):
        ver, inst, rtype, length = header(self.data, pos, end)
        body = pos + 8
        self.out.append("rec %d %04X %d %d %d %d" % (depth, rtype, ver, inst, length, pos))
        if ver == 0xF and rtype != 0xF007:
            self.records(body, body + length, depth + 1)
            if rtype == 0xF001:
                children = [l for l in self.out if l.startswith("rec %d F007" % (depth + 1))]
                need(inst == len(children), "BStoreContainer instance %d, %d entries"
                     % (inst, len(children)))
        else:
            self.atom(ver, inst, rtype, body, length)
        return body + length

    def atom(self, ver, inst, rtype, body, length):
        d = self.data
        if rtype == 0xF006:  # FDGG
            need(ver == 0 and length >= 16 and (length - 16) % 8 == 0, "FDGG size %d" % length)
            spid_max, cidcl, csp_saved, cdg_saved = struct.unpack_from("<IIII", d, body)
            clusters = [struct.unpack_from("<II", d, body + 16 + 8 * i)
                        for i in range((length - 16) // 8)]
            need(cidcl == len(clusters) + 1, "cidcl %d with %d clusters" % (cidcl, len(clusters)))
            self.out.append("fdgg %d %d %d %d %s" % (spid_max, cidcl, csp_saved, cdg_saved,
                            ",".join("%d:%d" % c for c in clusters)))
        elif rtype == 0xF007:  # FBSE
            need(ver == 2 and length >= 36, "FBSE version %d length %d" % (ver, length))
            bt_win, bt_mac = d[body], d[body + 1]
            uid = d[body + 2:body + 18]
            tag, size, cref, fo_delay = struct.unpack_from("<HIII", d, body + 18)
            need(inst == bt_win, "FBSE instance %d for type %d" % (inst, bt_win))
            self.out.append("fbse %d %d %s %d %d %d %d" % (bt_win, bt_mac, uid.hex(), size, cref,
                            fo_delay, tag))
            if length > 36:  # the BLIP follows inside the entry (Excel)
                end = self.blip(d, body + 36, body + length, uid)
                need(end == body + length, "FBSE holds more than its BLIP")
                need(size == length - 36, "FBSE size %d, BLIP %d" % (size, length - 36))
            else:
                need(length == 36, "FBSE length %d" % length)
                if self.pictures is not None and size > 0 and tag == 0xFF:
                    end = self.blip(self.pictures, fo_delay, len(self.pictures), uid)
                    need(end - fo_delay == size, "BLIP at %d is %d bytes, FBSE says %d"
                         % (fo_delay, end - fo_delay, size))
        elif rtype == 0xF008:  # FDG
            need(ver == 0 and length == 8, "FDG size %d" % length)
            csp, spid_cur = struct.unpack_from("<II", d, body)
            self.out.append("fdg %d %d %d" % (inst, csp, spid_cur))
        elif rtype == 0xF009:
            need(ver == 1 and length == 16, "FSPGR size %d" % length)
        elif rtype == 0xF00A:  # FSP
            need(ver == 2 and length == 8, "FSP size %d" % length)
            self.spid, flags = struct.unpack_from("<II", d, body)
            self.out.append("shape %d %d %X" % (self.spid, inst, flags))
        elif rtype in (0xF00B, 0xF122):
            need(ver == 3, "property table version %d" % ver)
            self.properties(inst, rtype, body, length)
        elif rtype == 0xF010:
            self.out.append("anchor %d %s" % (self.spid, d[body:body + length].hex()))
        elif rtype == 0xF011:
            need(length in (0, 4), "ClientData length %d" % length)
            value = struct.unpack_from("<i", d, body)[0] if length == 4 else "empty"
            self.out.append("clientdata %d %s" % (self.spid, value))
        elif rtype == 0xF00D:
            need(length in (0, 4), "ClientTextbox length %d" % length)
            value = struct.unpack_from("<i", d, body)[0] if length == 4 else "empty"
            self.out.append("textbox %d %s" % (self.spid, value))
        elif rtype == 0xF11E:
            need(length == 16 and inst == 4, "SplitMenuColors size %d" % length)
        else:
            raise WalkError("unexpected record 0x%04X" % rtype)

    def blip(self, data, pos, end, uid):
        ver, inst, rtype, length = header(data, pos, end)
        need(rtype in BLIP_INSTANCE and inst == BLIP_INSTANCE[rtype] and ver == 0,
             "BLIP record 0x%04X instance 0x%X" % (rtype, inst))
        need(data[pos + 8:pos + 24] == uid, "BLIP digest differs from its FBSE")
        need(data[pos + 24] == 0xFF, "BLIP tag byte")
        self.out.append("blip %04X %d %d" % (rtype, pos, length - 17))
        return pos + 8 + length

    def properties(self, count, rtype, body, length):
        d = self.data
        kind = "prop" if rtype == 0xF00B else "tprop"
        complex_pos = body + 6 * count
        need(complex_pos <= body + length, "%d properties do not fit %d bytes" % (count, length))
        for i in range(count):
            pid, value = struct.unpack_from("<HI", d, body + 6 * i)
            self.out.append("%s %s %04X %d" % (kind, self.spid, pid, value))
            if pid & 0x8000:
                size = value
                if pid in COMPLEX_ARRAYS:
                    n, alloc, cb = struct.unpack_from("<HHH", d, complex_pos)
                    elem = 4 if cb == 0xFFF0 else cb
                    size = 6 + n * elem
                    need(alloc >= n, "array allocates %d for %d elements" % (alloc, n))
                    # pVertices' size leaves the 6-byte header out, pSegmentInfo's counts it
                    expect = size - 6 if pid == 0xC145 else size
                    need(value == expect, "array 0x%04X says %d, expected %d" % (pid, value, expect))
                    items = [struct.unpack_from("<H", d, complex_pos + 6 + j * 2)[0]
                             for j in range(n * elem // 2)]
                    if pid == 0xC146:
                        self.out.append("segments %d %s" % (self.spid,
                                        " ".join("%04X" % w for w in items)))
                    else:
                        self.out.append("vertices %d %s" % (self.spid, " ".join(
                            "%d,%d" % (items[2 * j], items[2 * j + 1]) for j in range(n))))
                else:
                    self.out.append("complex %s %04X %s" % (self.spid, pid,
                                    d[complex_pos:complex_pos + size].hex()))
                complex_pos += size
        need(complex_pos == body + length, "property table 0x%04X: %d bytes, length %d"
             % (rtype, complex_pos - body, length))


def main(argv):
    mode = argv[1]
    data = open(argv[2], "rb").read()
    pictures = open(argv[3], "rb").read() if len(argv) > 3 else None
    w = Walker(data, pictures)
    try:
        if mode == "word":
            end = w.record(0, len(data), 0)
            need(data[end - 8 + 8:end + 1] == b"\0", "no main-document byte after the group")
            end = w.record(end + 1, len(data), 0)
            need(end == len(data), "bytes after the drawing")
        elif mode in ("excel-group", "excel-sheet"):
            end = w.record(0, len(data), 0)
            need(end == len(data), "bytes after the drawing")
        else:
            raise WalkError("unknown mode " + mode)
    except WalkError as e:
        print("\n".join(w.out))
        print("error: %s" % e)
        return 1
    print("\n".join(w.out))
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
