# Names and texts the add-in shows or looks for.

PRODUCT_NAME = "Orvel PDF Creator Pro"
PRODUCT_VERSION = "6.3.0.467"
PRINTER_NAME = "OrvelSoft PDF Printer"

# The main program's file name, on PATH or named by the add-in's configuration file, and its
# help's main page, below the folder above the program's own (the prefix of an installed
# program, the build folder in the build tree, where the program lies in bin/).
MAIN_PROGRAM_NAME = "orvel-pdf-creator-pro"
HELP_PAGE = "share/orvel-pdf-creator-pro/help/index.htm"
CONFIG_FILE = "orvel/office-addin.conf"

PDF_FILTER_TITLE = "Adobe PDF Files (*.pdf)"
PDF_FILTER = "*.pdf"

NOT_SUPPORTED_TEXT = "The application does not support this toolbar"
NOT_SUPPORTED_CAPTION = "Error - not supported"
NO_DOCUMENT_TEXT = "You must open a document first."
NO_DOCUMENT_CAPTION = "No open documents"
NO_PRINTER_TEXT = ("Could not find OrvelSoft PDF Printer. "
                   "Close MS Word and reinstall Orvel PDF Creator Pro.")
NO_PRINTER_CAPTION = PRODUCT_NAME

ABOUT_CAPTION = "About Orvel PDF Creator Pro"
ABOUT_VERSION_TEXT = PRODUCT_NAME + " " + PRODUCT_VERSION
ABOUT_NOTICE = "Copyright (C) Orvel Soft. All rights reserved."
