# Recolours the hyperlinks of a text document for printing. Started by the print path
# (core/doc_hyperlinks.cpp) as
#   python3 doc_hyperlinks.py RESULT INPUT COPY PIPE -- <office command line>
# It starts the office suite with that command line listening on PIPE, opens INPUT hidden,
# gives every hyperlink's text a marker colour that the document uses nowhere else (and the
# first character of every bookmark a link points to a colour of its own), saves the copy
# at COPY in the Word 97 format and writes the link records to RESULT:
#   count <n>
#   record <text> <address> <name> <original> <marker> <internal> <owner> <torig> <tmark>
# (fields separated by tabs, texts as hexadecimal UTF-8, colours as decimal 0x00BBGGRR).
# Exit codes: 0 copy saved, 3 no hyperlinks (no copy), other values failures (stderr says).
import random
import subprocess
import sys
import time

AUTO = -1
BLUE_BGR = 0xFF0000


def bgr(rgb):
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF)


def connect(pipe, office):
    import uno
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe
    while True:
        try:
            return resolver.resolve(url)
        except Exception:
            if office.poll() is not None:
                raise RuntimeError("the office suite ended before it could be reached")
            time.sleep(0.2)


def prop(name, value):
    import uno
    from com.sun.star.beans import PropertyValue
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def texts_of(doc):
    """Every text of the document: body, frames, headers and footers."""
    yield doc.getText()
    frames = doc.getTextFrames()
    for name in frames.getElementNames():
        yield frames.getByName(name).getText()
    styles = doc.getStyleFamilies().getByName("PageStyles")
    for name in styles.getElementNames():
        style = styles.getByName(name)
        for part in ("HeaderText", "HeaderTextLeft", "HeaderTextFirst", "FooterText",
                     "FooterTextLeft", "FooterTextFirst"):
            try:
                text = style.getPropertyValue(part)
            except Exception:
                text = None
            if text is not None:
                yield text


def paragraphs_of(text):
    e = text.createEnumeration()
    while e.hasMoreElements():
        part = e.nextElement()
        if part.supportsService("com.sun.star.text.Paragraph"):
            yield part
        elif part.supportsService("com.sun.star.text.TextTable"):
            for cell in part.getCellNames():
                yield from paragraphs_of(part.getCellByName(cell))


def portions_of(paragraph):
    e = paragraph.createEnumeration()
    while e.hasMoreElements():
        portion = e.nextElement()
        if portion.TextPortionType == "Text":
            yield portion


def colour_of(obj, name="CharColor"):
    try:
        return int(obj.getPropertyValue(name))
    except Exception:
        return AUTO


def used_colours(doc):
    used = {0xFFFFFF, 0x0000FF}
    used.update(g * 0x010101 for g in range(256))
    for text in texts_of(doc):
        for para in paragraphs_of(text):
            for portion in portions_of(para):
                for name in ("CharColor", "CharBackColor", "CharUnderlineColor"):
                    c = colour_of(portion, name)
                    if c != AUTO:
                        used.add(c & 0xFFFFFF)
    page = doc.getDrawPage()
    for i in range(page.getCount()):
        shape = page.getByIndex(i)
        for name in ("FillColor", "LineColor", "CharColor"):
            c = colour_of(shape, name)
            if c != AUTO:
                used.add(c & 0xFFFFFF)
    return used


class Picker:
    def __init__(self, used):
        self.used = used
        self.random = random.SystemRandom()

    def pick(self):
        while True:
            c = self.random.randrange(0x1000000)
            if c not in self.used:
                self.used.add(c)
                return c


def links_of(doc):
    """Hyperlinks in document order: (url, name, [portions])."""
    links = []
    for text in texts_of(doc):
        for para in paragraphs_of(text):
            current = None
            for portion in portions_of(para):
                url = portion.HyperLinkURL
                if not url:
                    current = None
                    continue
                if current and current[0] == url and current[1] == portion.HyperLinkName:
                    current[2].append(portion)
                else:
                    current = [url, portion.HyperLinkName, [portion]]
                    links.append(current)
    return links


def characters(portion):
    """A cursor over each character of a portion."""
    text = portion.getText()
    cursor = text.createTextCursorByRange(portion.getStart())
    for _ in range(len(portion.getString())):
        cursor.collapseToEnd()
        cursor.goRight(1, True)
        yield cursor


def mark(range_, marker, original):
    range_.setPropertyValue("CharColor", marker)
    range_.setPropertyValue("CharUnderlineHasColor", True)
    range_.setPropertyValue("CharUnderlineColor", original)


def new_record(text, address, name):
    return {"text": text, "address": address, "name": name, "original": BLUE_BGR,
            "marker": BLUE_BGR, "internal": 0, "owner": 1, "torig": 0, "tmark": 0}


def recolour(doc):
    links = links_of(doc)
    if not links:
        return None
    picker = Picker(used_colours(doc))
    bookmarks = doc.getBookmarks()
    by_lower = {n.lower(): n for n in bookmarks.getElementNames()}
    marked_bookmarks = {}
    records = []
    for url, link_name, portions in links:
        display = "".join(p.getString() for p in portions)
        internal = url.startswith("#")
        name = url[1:] if internal else link_name
        rec = new_record(display, "" if internal else url, name)
        if internal and name.lower() in by_lower:
            rec["internal"] = 1
            key = by_lower[name.lower()]
            if key in marked_bookmarks:
                first = marked_bookmarks[key]
                rec["torig"], rec["tmark"] = first["torig"], first["tmark"]
                first["owner"] = 0
                marked_bookmarks[key] = rec
            else:
                anchor = bookmarks.getByName(key).getAnchor()
                if anchor.getString():
                    cursor = anchor.getText().createTextCursorByRange(anchor.getStart())
                    cursor.goRight(1, True)
                    c = colour_of(cursor)
                    rec["torig"] = BLUE_BGR if c == AUTO else bgr(c)
                    marker = picker.pick()
                    rec["tmark"] = bgr(marker)
                    cursor.setPropertyValue("CharColor", marker)
                    marked_bookmarks[key] = rec
        colours = {colour_of(p) for p in portions}
        if len(colours) > 1:
            for portion in portions:
                for ch in characters(portion):
                    c = colour_of(ch)
                    r = dict(rec)
                    r["original"] = (BLUE_BGR if display else 0) if c == AUTO else bgr(c)
                    marker = picker.pick()
                    r["marker"] = bgr(marker)
                    mark(ch, marker, c if c != AUTO else 0x0000FF)
                    records.append(r)
        else:
            c = colours.pop()
            rec["original"] = (BLUE_BGR if display else 0) if c == AUTO else bgr(c)
            marker = picker.pick()
            rec["marker"] = bgr(marker)
            for portion in portions:
                mark(portion, marker, c if c != AUTO else 0x0000FF)
            records.append(rec)
    return records


def write_result(path, records):
    with open(path, "w", encoding="ascii") as out:
        out.write("count %d\n" % len(records))
        for r in records:
            fields = [r["text"].encode().hex(), r["address"].encode().hex(),
                      r["name"].encode().hex()]
            fields += [str(r[k]) for k in ("original", "marker", "internal", "owner",
                                            "torig", "tmark")]
            out.write("record\t" + "\t".join(fields) + "\n")


def main():
    import uno
    result, source, copy, pipe = sys.argv[1:5]
    office_cmd = sys.argv[6:]
    office = subprocess.Popen(
        office_cmd + ["--accept=pipe,name=%s;urp;StarOffice.ComponentContext" % pipe])
    doc = None
    desktop = None
    try:
        ctx = connect(pipe, office)
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop",
                                                               ctx)
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(source), "_blank", 0,
                                           (prop("Hidden", True),))
        if doc is None or not doc.supportsService("com.sun.star.text.TextDocument"):
            print("the document could not be opened as a text document", file=sys.stderr)
            return 2
        records = recolour(doc)
        if not records:
            write_result(result, [])
            return 3
        # The print job is named after the copy's file, not after a title of its own.
        doc.getDocumentProperties().Title = ""
        doc.storeToURL(uno.systemPathToFileUrl(copy), (prop("FilterName", "MS Word 97"),))
        write_result(result, records)
        return 0
    finally:
        try:
            if doc is not None:
                doc.close(True)
        except Exception:
            pass
        try:
            if desktop is not None:
                desktop.terminate()
        except Exception:
            pass
        try:
            office.wait(timeout=30)
        except Exception:
            office.kill()


if __name__ == "__main__":
    sys.exit(main())
