# The add-in's UNO component: the protocol handler of "vnd.orvelsoft.ambrel:<command>", the
# commands of the toolbar and menu that Addons.xcu adds to Writer, Calc and Impress.
# LibreOffice creates one handler per frame and passes the frame; each command runs on the
# office's main thread, and no exception leaves it.
import sys
import traceback

import unohelper
from com.sun.star.frame import XDispatch, XDispatchProvider
from com.sun.star.lang import XInitialization, XServiceInfo

from ambrel import connect
from ambrel.host import Host

IMPLEMENTATION_NAME = "Ambrel.Connect"
SERVICE_NAMES = ("com.sun.star.frame.ProtocolHandler",)
PROTOCOL = "vnd.orvelsoft.ambrel:"


class Connect(unohelper.Base, XInitialization, XDispatchProvider, XDispatch, XServiceInfo):
    def __init__(self, ctx, *args):
        self.ctx = ctx
        self.frame = None

    # XInitialization
    def initialize(self, args):
        if args:
            self.frame = args[0]

    # XDispatchProvider
    def queryDispatch(self, url, target, flags):
        if url.Protocol == PROTOCOL and url.Path in connect.COMMANDS:
            return self
        return None

    def queryDispatches(self, requests):
        return tuple(self.queryDispatch(r.FeatureURL, r.FrameName, r.SearchFlags)
                     for r in requests)

    # XDispatch
    def dispatch(self, url, args):
        command = connect.COMMANDS.get(url.Path)
        if command is None:
            return
        try:
            command(Host(self.ctx, self.frame))
        except Exception:
            print("Orvel add-in: %s failed" % url.Path, file=sys.stderr)
            traceback.print_exc()

    def addStatusListener(self, listener, url):
        pass

    def removeStatusListener(self, listener, url):
        pass

    # XServiceInfo
    def getImplementationName(self):
        return IMPLEMENTATION_NAME

    def supportsService(self, name):
        return name in SERVICE_NAMES

    def getSupportedServiceNames(self):
        return SERVICE_NAMES


g_ImplementationHelper = unohelper.ImplementationHelper()
g_ImplementationHelper.addImplementation(Connect, IMPLEMENTATION_NAME, SERVICE_NAMES)
