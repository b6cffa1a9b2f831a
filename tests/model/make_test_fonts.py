#!/usr/bin/python3
"""Makes the font programs the font tests read, from Debian's fonts, with fontTools.

  symbol-ttf SRC OUT         TrueType without glyph names (post format 3) whose only map
                             is a (3,0) symbol map of U+F020..U+F07E, glyphs kept in place
  gname-cff SRC OUT [CODE...]  bare CFF (FontFile3 /Type1C) of the ASCII glyphs and of the
                             further WinAnsi codes given, each glyph renamed "G" + its
                             decimal WinAnsi code
  subset SRC OUT NAME...     the named glyphs only (and .notdef), names kept
  bare-ttf SRC OUT NAME...   the named glyphs only, in the source's glyph order, without
                             glyph names (post format 3) and without a character map, as
                             XeTeX embeds its CID TrueType subsets
  named-ttf SRC OUT NAME...  as bare-ttf, but keeping the glyph names
  glyphs SRC OUT OLD=NEW...  the named glyphs only, each renamed (its shape kept)
  rename SRC OUT FAMILY PSNAME FULLNAME STYLE   the same face under other names
  ttc OUT SRC...             a TrueType collection of the faces
"""
import io
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont, newTable
from fontTools.ttLib.tables._c_m_a_p import cmap_format_4
from fontTools.ttLib.ttCollection import TTCollection


def subset_font(src, glyphs=None, unicodes=None, retain_gids=False, desubroutinize=False):
    font = TTFont(src)
    options = subset.Options()
    options.glyph_names = True
    options.notdef_outline = True
    options.retain_gids = retain_gids
    options.desubroutinize = desubroutinize
    options.layout_features = []
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.drop_tables += ["GSUB", "GPOS", "GDEF", "kern", "DSIG"]
    sub = subset.Subsetter(options)
    sub.populate(glyphs=glyphs or [], unicodes=unicodes or [])
    sub.subset(font)
    return font


def symbol_ttf(src, out):
    font = TTFont(src)
    best = font.getBestCmap()
    order = font.getGlyphOrder()
    gid = {name: i for i, name in enumerate(order)}
    mapping = {}
    for code in range(0x20, 0x7F):
        if code in best:
            mapping[0xF000 + code] = best[code]
    keep = max(gid[n] for n in mapping.values())
    font = subset_font(src, glyphs=order[: keep + 1], retain_gids=True)
    table = cmap_format_4(4)
    table.platformID, table.platEncID, table.language = 3, 0, 0
    table.cmap = mapping
    font["cmap"] = newTable("cmap")
    font["cmap"].tableVersion = 0
    font["cmap"].tables = [table]
    font["post"].formatType = 3.0
    font.save(out)


def gname_cff(src, out, extra_codes=()):
    # The further codes are all of the Latin-1 half, where WinAnsi code and Unicode value agree.
    unicodes = list(range(0x20, 0x7F)) + [int(c) for c in extra_codes]
    font = subset_font(src, unicodes=unicodes, desubroutinize=True)
    best = font.getBestCmap()
    names = {name: "G%d" % code for code, name in best.items()}
    xml = io.StringIO()
    font.saveXML(xml)
    text = re.sub(r'name="([^"]+)"', lambda m: 'name="%s"' % names.get(m.group(1), m.group(1)),
                  xml.getvalue())
    renamed = TTFont()
    renamed.importXML(io.StringIO(text))
    data = io.BytesIO()
    renamed.save(data)
    data.seek(0)
    with open(out, "wb") as f:
        f.write(TTFont(data).getTableData("CFF "))


def subset_names(src, out, glyphs):
    subset_font(src, glyphs=glyphs).save(out)


def bare_ttf(src, out, glyphs):
    font = subset_font(src, glyphs=glyphs)
    del font["cmap"]
    font["post"].formatType = 3.0
    font.save(out)


def named_ttf(src, out, glyphs):
    font = subset_font(src, glyphs=glyphs)
    del font["cmap"]
    font.save(out)


def renamed_glyphs(src, out, pairs):
    names = dict(p.split("=", 1) for p in pairs)
    font = subset_font(src, glyphs=list(names))
    xml = io.StringIO()
    font.saveXML(xml)
    text = re.sub(r'name="([^"]+)"', lambda m: 'name="%s"' % names.get(m.group(1), m.group(1)),
                  xml.getvalue())
    result = TTFont()
    result.importXML(io.StringIO(text))
    result.save(out)


def rename(src, out, family, psname, fullname, style):
    font = TTFont(src)
    name = font["name"]
    for rec in list(name.names):
        if rec.nameID in (1, 2, 3, 4, 6, 16, 17):
            name.removeNames(nameID=rec.nameID)
    for platform, encoding, language in ((3, 1, 0x409), (1, 0, 0)):
        for nid, value in ((1, family), (2, style), (3, psname), (4, fullname), (6, psname)):
            name.setName(value, nid, platform, encoding, language)
    font.save(out)


def ttc(out, sources):
    collection = TTCollection()
    collection.fonts = [TTFont(s) for s in sources]
    collection.save(out)


def main(argv):
    cmd = argv[1]
    if cmd == "symbol-ttf":
        symbol_ttf(argv[2], argv[3])
    elif cmd == "gname-cff":
        gname_cff(argv[2], argv[3], argv[4:])
    elif cmd == "subset":
        subset_names(argv[2], argv[3], argv[4:])
    elif cmd == "bare-ttf":
        bare_ttf(argv[2], argv[3], argv[4:])
    elif cmd == "named-ttf":
        named_ttf(argv[2], argv[3], argv[4:])
    elif cmd == "glyphs":
        renamed_glyphs(argv[2], argv[3], argv[4:])
    elif cmd == "rename":
        rename(*argv[2:8])
    elif cmd == "ttc":
        ttc(argv[2], argv[3:])
    else:
        raise SystemExit("unknown command " + cmd)


if __name__ == "__main__":
    main(sys.argv)
