#!/usr/bin/python3
# Drives a running headless LibreOffice for the add-in's tests (python3-uno client):
#   office_driver.py PIPE toolbar
#       the add-in's toolbar and menu entries as LibreOffice merged them: one line each,
#       "toolbar|menu <title>|<command URL>|<context>"
#   office_driver.py PIPE run KIND COMMAND [TEXT...]
#       makes a new document of KIND (writer, calc, impress, draw) holding the texts (Writer:
#       one page each; Calc: one sheet each, the first one selected; Impress: one slide each),
#       dispatches the add-in's COMMAND (OnSavePdf, OnOpenPdf, OnAbout, OnHelp) in its frame
#       and prints "modified <0|1>" (whether the document has unsaved changes afterwards)
#   office_driver.py PIPE ping
#       succeeds once the office answers
#   office_driver.py PIPE quit
import os
import sys
import traceback

import uno
from com.sun.star.beans import PropertyValue
from com.sun.star.connection import NoConnectException

FACTORIES = {"writer": "swriter", "calc": "scalc", "impress": "simpress", "draw": "sdraw"}


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def connect(pipe):
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext(
        "com.sun.star.bridge.UnoUrlResolver", local)
    return resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)


def create(ctx, service):
    return ctx.ServiceManager.createInstanceWithContext(service, ctx)


def toolbar(ctx):
    provider = create(ctx, "com.sun.star.configuration.ConfigurationProvider")
    access = provider.createInstanceWithArguments(
        "com.sun.star.configuration.ConfigurationAccess",
        (prop("nodepath", "/org.openoffice.Office.Addons/AddonUI"),))
    bar = access.getByName("OfficeToolBar").getByName("com.orvelsoft.Ambrel.Toolbar")
    for name in sorted(bar.getElementNames()):
        item = bar.getByName(name)
        print("toolbar %s|%s|%s" % (item.Title or "", item.URL, item.Context))
    menu = access.getByName("OfficeMenuBar").getByName("com.orvelsoft.Ambrel.Menu")
    print("menutitle %s|%s" % (menu.Title, menu.Context))
    for name in sorted(menu.Submenu.getElementNames()):
        item = menu.Submenu.getByName(name)
        print("menu %s|%s|%s" % (item.Title or "", item.URL, item.Context))
    images = access.getByName("Images")
    for name in sorted(images.getElementNames()):
        node = images.getByName(name)
        print("image %s|%s" % (node.URL, node.UserDefinedImages.ImageBigURL))


def fill(doc, kind, texts):
    if kind == "writer":
        text = doc.Text
        cursor = text.createTextCursor()
        for i, t in enumerate(texts):
            if i:
                cursor.BreakType = uno.Enum("com.sun.star.style.BreakType", "PAGE_BEFORE")
            text.insertString(cursor, t, False)
            if i + 1 < len(texts):
                text.insertControlCharacter(cursor, 0, False)  # PARAGRAPH_BREAK
    elif kind == "calc":
        sheets = doc.Sheets
        while sheets.getCount() < len(texts):
            sheets.insertNewByName("Sheet%d" % (sheets.getCount() + 1), sheets.getCount())
        for i, t in enumerate(texts):
            sheets.getByIndex(i).getCellByPosition(0, 0).setString(t)
        doc.CurrentController.setActiveSheet(sheets.getByIndex(0))
    elif kind in ("impress", "draw"):
        pages = doc.DrawPages
        while pages.getCount() < len(texts):
            pages.insertNewByIndex(pages.getCount())
        for i, t in enumerate(texts):
            page = pages.getByIndex(i)
            shape = doc.createInstance("com.sun.star.drawing.TextShape")
            page.add(shape)
            shape.Position = uno.createUnoStruct("com.sun.star.awt.Point", 2000, 2000)
            shape.Size = uno.createUnoStruct("com.sun.star.awt.Size", 15000, 3000)
            shape.String = t


def run(ctx, kind, command, texts):
    desktop = create(ctx, "com.sun.star.frame.Desktop")
    doc = desktop.loadComponentFromURL("private:factory/" + FACTORIES[kind], "_blank", 0,
                                       (prop("Hidden", True),))
    try:
        fill(doc, kind, texts)
        doc.setModified(False)
        helper = create(ctx, "com.sun.star.frame.DispatchHelper")
        helper.executeDispatch(doc.CurrentController.Frame, "vnd.orvelsoft.ambrel:" + command,
                               "", 0, ())
        print("modified %d" % int(doc.isModified()))
    finally:
        doc.close(True)


def main(argv):
    ctx = connect(argv[1])
    what = argv[2]
    if what == "toolbar":
        toolbar(ctx)
    elif what == "ping":
        create(ctx, "com.sun.star.frame.Desktop")
    elif what == "run":
        run(ctx, argv[3], argv[4], argv[5:])
    elif what == "quit":
        try:
            create(ctx, "com.sun.star.frame.Desktop").terminate()
        except Exception:
            pass  # the office went away while answering
    return 0


if __name__ == "__main__":
    # The interpreter's own exit tears the UNO proxies down while the bridge's threads still
    # run, and now and then dies of it (a signal after all the work was done and printed).
    # So the driver leaves without that teardown, once its output is out.
    try:
        status = main(sys.argv)
    except Exception:  # reported as the interpreter would, with the status 1
        traceback.print_exc()
        status = 1
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(status)
