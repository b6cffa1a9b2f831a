# The add-in's commands, one per button of its toolbar and menu.
import os

from ambrel import dialogs, printing, program, texts


def OnOpenPdf(host):
    """Converts a chosen PDF with the main program ("-w"), which opens the Word document."""
    path = dialogs.AskPdfFile(host)
    if not path:
        return
    main = program.FindMainProgram()
    if main:
        program.Start([main, "-w", path])


def OnSavePdf(host):
    if host.IsExcelHost():
        printing.PrintExcelSelection(host)
    elif host.IsWordHost():
        printing.PrintWordDocument(host)
    elif host.IsPowerPointHost():
        printing.PrintPowerPointPresentation(host)
    else:
        dialogs.ShowMessage(host, texts.NOT_SUPPORTED_TEXT, texts.NOT_SUPPORTED_CAPTION,
                            dialogs.ERROR_ICON)


def OnAbout(host):
    dialogs.RunAboutDialog(host)


def OnHelp(host):
    help_file = program.HelpFile()
    if help_file:
        program.OpenWithDefaultApplication(help_file)


COMMANDS = {
    "OnOpenPdf": OnOpenPdf,
    "OnSavePdf": OnSavePdf,
    "OnAbout": OnAbout,
    "OnHelp": OnHelp,
}
