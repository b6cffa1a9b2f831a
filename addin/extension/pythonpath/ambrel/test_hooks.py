# What the add-in's tests read and see in place of the user. Both variables are set only by
# the tests; without them the add-in shows its dialogs as usual.
#   ORVEL_ADDIN_TEST_LOG   a file each message box and the about dialog is appended to
#                          (one line each), as they are also shown
#   ORVEL_ADDIN_TEST_PICK  a file whose first line answers the PDF file dialog (a missing
#                          file or an empty line: the dialog was cancelled)
import os

LOG_VARIABLE = "ORVEL_ADDIN_TEST_LOG"
PICK_VARIABLE = "ORVEL_ADDIN_TEST_PICK"


def record(line):
    path = os.environ.get(LOG_VARIABLE)
    if not path:
        return
    with open(path, "a", encoding="utf-8") as f:
        f.write(line.replace("\n", " ") + "\n")


def picked_file():
    """None when the dialog is to be shown; else the answer ("" for cancelled)."""
    path = os.environ.get(PICK_VARIABLE)
    if not path:
        return None
    try:
        with open(path, encoding="utf-8") as f:
            return f.readline().rstrip("\n")
    except OSError:
        return ""
