# The host the add-in runs in: the frame a command came from, its document and which of the
# three served applications it is (Writer for Word, Calc for Excel, Impress for PowerPoint).

WRITER_SERVICE = "com.sun.star.text.TextDocument"
CALC_SERVICE = "com.sun.star.sheet.SpreadsheetDocument"
IMPRESS_SERVICE = "com.sun.star.presentation.PresentationDocument"


class Host:
    def __init__(self, ctx, frame):
        self.ctx = ctx
        self.frame = frame

    def document(self):
        """The frame's document, or None (a frame without one, or no frame)."""
        if self.frame is None:
            return None
        controller = self.frame.getController()
        return controller.getModel() if controller is not None else None

    def controller(self):
        return self.frame.getController() if self.frame is not None else None

    def window_peer(self):
        """The frame's window, owner of the add-in's dialogs; None without a frame."""
        return self.frame.getContainerWindow() if self.frame is not None else None

    def _supports(self, service):
        doc = self.document()
        try:
            return doc is not None and bool(doc.supportsService(service))
        except Exception:
            return False

    def IsWordHost(self):
        return self._supports(WRITER_SERVICE)

    def IsExcelHost(self):
        return self._supports(CALC_SERVICE)

    def IsPowerPointHost(self):
        return self._supports(IMPRESS_SERVICE)

    def create(self, service):
        return self.ctx.getServiceManager().createInstanceWithContext(service, self.ctx)
