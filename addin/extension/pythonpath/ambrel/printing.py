# "Save As PDF": the document printed to the virtual printer "OrvelSoft PDF Printer".
#
# On Linux the virtual printer is a CUPS queue, and PDF is the print job format CUPS takes.
# The add-in renders the document's printed pages with the office's own PDF export (LibreOffice
# builds without printing support have no other way to make a print job) and hands the job
# to the queue with `lp`, as a print dialog would. The document itself is not touched: its
# printer stays as it is, and it gets no unsaved change.
#
# Queue names cannot hold blanks, so the queue is found among the print service's
# destinations by its name with underscores read as blanks ("OrvelSoft_PDF_Printer").
import os
import shutil
import subprocess
import tempfile

import uno

from ambrel import dialogs, texts

# Time for `lp` to hand a job over to the print service.
SUBMIT_TIMEOUT_SECONDS = 300

EXPORT_FILTERS = {
    "writer": "writer_pdf_Export",
    "calc": "calc_pdf_Export",
    "impress": "impress_pdf_Export",
}


def _property(name, value):
    prop = uno.createUnoStruct("com.sun.star.beans.PropertyValue")
    prop.Name, prop.Value = name, value
    return prop


def IsVirtualPrinter(name):
    return texts.PRINTER_NAME in (name or "").replace("_", " ")


def FindVirtualPrinter():
    """The queue name of the virtual printer, or None when the print service has none."""
    try:
        listing = subprocess.run(["lpstat", "-e"], stdin=subprocess.DEVNULL,
                                 capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.SubprocessError):
        return None
    for name in listing.stdout.split():
        if IsVirtualPrinter(name):
            return name
    return None


def _job_title(document):
    try:
        return document.getTitle() or texts.PRODUCT_NAME
    except Exception:
        return texts.PRODUCT_NAME


def PrintToVirtualPrinter(document, host_kind, queue, selection=None):
    """Prints the document's pages (a selection's, when given) as one job to the queue.
    Raises when the job could not be made or was refused."""
    folder = tempfile.mkdtemp(prefix="orvel-addin-")
    try:
        job = os.path.join(folder, "job.pdf")
        filter_data = []
        if selection is not None:
            filter_data.append(_property("Selection", selection))
        document.storeToURL(uno.systemPathToFileUrl(job), (
            _property("FilterName", EXPORT_FILTERS[host_kind]),
            _property("FilterData", uno.Any("[]com.sun.star.beans.PropertyValue",
                                            tuple(filter_data))),
        ))
        subprocess.run(["lp", "-d", queue, "-t", _job_title(document), "--", job],
                       stdin=subprocess.DEVNULL, capture_output=True, check=True,
                       timeout=SUBMIT_TIMEOUT_SECONDS)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def PrintWordDocument(host):
    document = host.document()
    if document is None:
        dialogs.ShowMessage(host, texts.NO_DOCUMENT_TEXT, texts.NO_DOCUMENT_CAPTION,
                            dialogs.WARNING_ICON)
        return
    queue = FindVirtualPrinter()
    printed = False
    if queue is not None:
        try:
            PrintToVirtualPrinter(document, "writer", queue)
            printed = True
        except Exception:
            printed = False
    if not printed:
        dialogs.ShowMessage(host, texts.NO_PRINTER_TEXT, texts.NO_PRINTER_CAPTION,
                            dialogs.ERROR_ICON)


def PrintExcelSelection(host):
    if not host.IsExcelHost():
        dialogs.ShowMessage(host, texts.NOT_SUPPORTED_TEXT, texts.NOT_SUPPORTED_CAPTION,
                            dialogs.ERROR_ICON)
        return
    controller = host.controller()
    sheet = controller.getActiveSheet() if hasattr(controller, "getActiveSheet") else None
    if sheet is None:
        return  # no sheet window: nothing happens
    try:
        queue = FindVirtualPrinter()
        if queue is not None:
            # The selected sheet: a sheet given as the selection prints its used area.
            PrintToVirtualPrinter(host.document(), "calc", queue, selection=sheet)
    except Exception:
        pass  # a failed print is not reported


def PrintPowerPointPresentation(host):
    try:
        queue = FindVirtualPrinter()
        if queue is not None:
            PrintToVirtualPrinter(host.document(), "impress", queue)
    except Exception:
        pass  # without a presentation, or when printing fails, nothing happens
