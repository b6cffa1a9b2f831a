#!/usr/bin/python3
"""Dumps a compound file with olefile, one tab-separated line per item:
   root <clsid>
   stream <name> <size> <hex bytes>
   codepage <stream> <code page>
   prop <stream> <id> <value>          olefile's reading (strings decoded by the code page)
   raw <stream> <id> <vt> <size word>  our own reading of the property table (size for strings)
   meta <attribute> <value>            olefile's summary metadata
Stream names have control characters written as \\xNN."""
import struct
import sys

import olefile


def esc(name):
    return "".join(c if 32 <= ord(c) < 127 else "\\x%02x" % ord(c) for c in name)


def raw_props(data):
    """Reads the first section's property table independently of olefile."""
    out = []
    (offset,) = struct.unpack_from("<I", data, 44)
    size, count = struct.unpack_from("<II", data, offset)
    for i in range(count):
        pid, poff = struct.unpack_from("<II", data, offset + 8 + 8 * i)
        (vt,) = struct.unpack_from("<H", data, offset + poff)
        extra = ""
        text = b""
        if vt == 0x1E:
            (extra,) = struct.unpack_from("<I", data, offset + poff + 4)
            text = data[offset + poff + 8:offset + poff + 8 + extra]
        out.append((pid, vt, extra, text))
    return size, out


def main(path):
    ole = olefile.OleFileIO(path)
    print("root\t%s" % ole.root.clsid)
    for entry in ole.listdir(streams=True, storages=False):
        name = "/".join(entry)
        data = ole.openstream(entry).read()
        print("stream\t%s\t%d\t%s" % (esc(name), len(data), data.hex()))
        if name.startswith("\x05"):
            props = ole.getproperties(entry, convert_time=False)
            cp = props.get(1, 1252)
            if cp < 0:
                cp += 65536
            print("codepage\t%s\t%d" % (esc(name), cp))
            codec = {1200: "utf-16-le", 65001: "utf-8"}.get(cp, "cp%d" % cp)
            size, raws = raw_props(data)
            for pid in sorted(props):
                value = props[pid]
                if isinstance(value, bytes):
                    if cp == 1200:
                        # olefile drops every zero byte of a string; read it ourselves
                        value = [r[3] for r in raws if r[0] == pid][0]
                    value = value.decode(codec).rstrip("\0")
                print("prop\t%s\t%d\t%s" % (esc(name), pid, value))
            print("sectionsize\t%s\t%d\t%d" % (esc(name), size, len(data) - 48))
            for pid, vt, extra, _ in raws:
                print("raw\t%s\t%d\t%d\t%s" % (esc(name), pid, vt, extra))
    meta = ole.get_metadata()
    for attr in ("title", "subject", "author", "keywords", "creating_application", "company"):
        value = getattr(meta, attr)
        if isinstance(value, bytes):
            value = value.decode("cp1252")
        print("meta\t%s\t%s" % (attr, value))
    ole.close()


if __name__ == "__main__":
    main(sys.argv[1])
