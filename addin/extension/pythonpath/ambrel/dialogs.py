# The add-in's own windows: message boxes, the about dialog and the PDF file dialog.
import uno

from ambrel import test_hooks, texts

ERROR_ICON = "error"
WARNING_ICON = "warning"

_BOX_TYPES = {
    ERROR_ICON: "ERRORBOX",
    WARNING_ICON: "WARNINGBOX",
}

EXTENSION_ID = "com.orvelsoft.Ambrel"

# Ends of the about dialog: OK, and every other way out.
ABOUT_OK = 1
ABOUT_CLOSED = 16


def ShowMessage(host, text, caption, icon):
    """A modal message box with an OK button."""
    test_hooks.record("MESSAGE %s|%s|%s" % (icon, caption, text))
    box_type = uno.Enum("com.sun.star.awt.MessageBoxType", _BOX_TYPES[icon])
    toolkit = host.create("com.sun.star.awt.Toolkit")
    box = toolkit.createMessageBox(host.window_peer(), box_type, 1, caption, text)  # BUTTONS_OK
    try:
        box.execute()
    finally:
        box.dispose()


def _icon_url(host, name):
    provider = host.ctx.getValueByName(
        "/singletons/com.sun.star.deployment.PackageInformationProvider")
    location = provider.getPackageLocation(EXTENSION_ID) if provider else ""
    return location + "/icons/" + name if location else ""


def _add(model, kind, name, x, y, width, height, **props):
    control = model.createInstance("com.sun.star.awt.UnoControl" + kind + "Model")
    control.PositionX, control.PositionY, control.Width, control.Height = x, y, width, height
    for key, value in props.items():
        setattr(control, key, value)
    model.insertByName(name, control)


def RunAboutDialog(host):
    """The about dialog, modal: ABOUT_OK when closed with OK, else ABOUT_CLOSED."""
    test_hooks.record("ABOUT %s|%s|%s" % (texts.ABOUT_CAPTION, texts.ABOUT_VERSION_TEXT,
                                          texts.ABOUT_NOTICE))
    model = host.create("com.sun.star.awt.UnoControlDialogModel")
    model.Title = texts.ABOUT_CAPTION
    model.Width, model.Height = 200, 70
    icon = _icon_url(host, "about_26.png")
    if icon:
        _add(model, "ImageControl", "Icon", 8, 8, 20, 20, ImageURL=icon, Border=0)
    _add(model, "FixedText", "Version", 36, 10, 156, 10, Label=texts.ABOUT_VERSION_TEXT)
    _add(model, "FixedText", "Notice", 36, 24, 156, 10, Label=texts.ABOUT_NOTICE)
    _add(model, "Button", "OK", 142, 48, 50, 14, Label="OK", DefaultButton=True,
         PushButtonType=uno.Enum("com.sun.star.awt.PushButtonType", "OK"))
    dialog = host.create("com.sun.star.awt.UnoControlDialog")
    dialog.setModel(model)
    dialog.createPeer(host.create("com.sun.star.awt.Toolkit"), host.window_peer())
    try:
        return ABOUT_OK if dialog.execute() == 1 else ABOUT_CLOSED
    finally:
        dialog.dispose()


def AskPdfFile(host):
    """The chosen PDF's path, or "" when the dialog was cancelled."""
    answer = test_hooks.picked_file()
    if answer is not None:
        return answer
    picker = host.create("com.sun.star.ui.dialogs.FilePicker")
    picker.initialize((0,))  # FILEOPEN_SIMPLE: one existing file
    picker.appendFilter(texts.PDF_FILTER_TITLE, texts.PDF_FILTER)
    picker.setCurrentFilter(texts.PDF_FILTER_TITLE)
    if picker.execute() != 1:  # ExecutableDialogResults.OK
        return ""
    files = picker.getSelectedFiles()
    return uno.fileUrlToSystemPath(files[0]) if files else ""
