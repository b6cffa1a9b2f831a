# The main program and its help page: where they are and how they are started. The main
# program is the one the add-in's configuration file names ("MainProgram=<path>", written by
# the install script), else "orvel-pdf-creator-pro" on PATH. Programs are started with an
# argument list, never through a shell.
import os
import shutil
import subprocess
import sys
import threading

from ambrel import texts


def _config_files():
    home = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    dirs = [home] + (os.environ.get("XDG_CONFIG_DIRS") or "/etc/xdg").split(":")
    return [os.path.join(d, texts.CONFIG_FILE) for d in dirs if d]


def ConfigValue(name):
    """The value of "name=value" in the first configuration file that has it, or None."""
    for path in _config_files():
        try:
            with open(path, encoding="utf-8") as f:
                for line in f:
                    key, sep, value = line.rstrip("\r\n").partition("=")
                    if sep and key.strip() == name:
                        return value.strip()
        except OSError:
            continue
    return None


def FindMainProgram():
    """The main program's path, or None when it is not installed."""
    configured = ConfigValue("MainProgram")
    if configured:
        return configured
    return shutil.which(texts.MAIN_PROGRAM_NAME)


def HelpFile():
    """The help's main page of the main program's layout, or None without a main program."""
    program = FindMainProgram()
    if not program:
        return None
    prefix = os.path.dirname(os.path.dirname(os.path.realpath(program)))
    return os.path.join(prefix, *texts.HELP_PAGE.split("/"))


def Start(argv):
    """Starts a program without waiting for it; False when it could not be started."""
    try:
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, start_new_session=True)
    except OSError as e:
        print("Orvel add-in: cannot start %s: %s" % (argv[0], e), file=sys.stderr)
        return False
    threading.Thread(target=child.wait, daemon=True).start()  # no zombie left behind
    return True


def OpenWithDefaultApplication(path):
    return Start(["xdg-open", path])
