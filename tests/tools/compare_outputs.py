#!/usr/bin/env python3
"""Before/after comparison of the converter's .doc, .rtf and .xls outputs.

Converts every PDF with two builds of orvel-convert ("before" and "after") under three
settings - pages laid out on one thread, on eight threads, and on eight threads with the
workers slowed by ORVEL_TEST_WORKER_DELAY_MS - and reports every file whose output differs
from the before build's one-thread output apart from the time stamps the writers put in
(the creation and save times of the OLE property sets, the RTF info group's dates). A
conversion that fails must fail the same way: same exit status, no output either side.

    tests/tools/compare_outputs.py BEFORE AFTER PDF-OR-FOLDER... [-j N] [--timeout S]
        [--formats doc,rtf,xls] [--settings 1,8,8slow] [--delay-ms MS] [--keep DIR]

    mkdir /tmp/main && cp -r build/bin build/share /tmp/main/   # before the change
    tests/tools/compare_outputs.py /tmp/main/bin/orvel-convert build/bin/orvel-convert \\
        /tmp/real-set ../shared/robust/qpdf ../shared/robust/pdfium -j 4

A program copied without the build's share folder has no glyph database and is refused.

Passing the same binary twice checks the comparison itself: it must find no difference
(and it says when an output carried no time stamp to blank, which would mean the blanking
no longer finds them). Each file is reported as soon as its conversions are done; a stop
(Ctrl-C) still prints the summary of the files compared so far. Exit status: 0 no
difference, 1 differences, 2 bad arguments, 3 stopped.
"""

import argparse
import concurrent.futures as futures
import hashlib
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

# The OLE property sets store times as VT_FILETIME: a 32-bit type tag 0x40 followed by 100 ns
# ticks since 1601. Only values inside the conversion's own time window are taken for stamps,
# so that an 8-byte run of other data is never blanked by chance.
FILETIME_TAG = b"\x40\x00\x00\x00"
FILETIME_EPOCH_OFFSET = 11644473600 * 10_000_000
# The window is widened a little either side: the writer reads the clock inside the run.
STAMP_SLACK_NS = 1_000_000_000
RTF_STAMP = re.compile(rb"\\yr\d+\\mo\d+\\dy\d+\\hr\d+\\min\d+\\sec\d+")

SETTINGS = {
    "1": {"threads": 1, "slow": False, "label": "1 thread"},
    "8": {"threads": 8, "slow": False, "label": "8 threads"},
    "8slow": {"threads": 8, "slow": True, "label": "8 slowed threads"},
}
FORMATS = ("doc", "rtf", "xls")
# The conversions under way, to end them when the comparison is stopped.
RUNNING = set()


def filetime(ns):
    return ns // 100 + FILETIME_EPOCH_OFFSET


def without_time_stamps(data, fmt, start_ns, end_ns):
    """The output with its time stamps blanked, and how many were found."""
    if fmt == "rtf":
        return RTF_STAMP.subn(b"", data)
    low = filetime(start_ns - STAMP_SLACK_NS)
    high = filetime(end_ns + STAMP_SLACK_NS)
    out = bytearray(data)
    found = 0
    i = data.find(FILETIME_TAG)
    while i >= 0 and i + 12 <= len(data):
        value = int.from_bytes(data[i + 4:i + 12], "little")
        if low <= value <= high:
            out[i + 4:i + 12] = bytes(8)
            found += 1
        i = data.find(FILETIME_TAG, i + 1)
    return bytes(out), found


@dataclass
class Run:
    """One conversion: its exit status ("timeout" when killed at the limit), the digest of its
    blanked output (None without an output) and how many time stamps were blanked."""
    status: object
    digest: object = None
    stamps: int = 0
    message: str = ""
    seconds: float = 0.0
    kept: str = ""


@dataclass
class Task:
    pdf: str
    fmt: str
    side: str  # "before" or "after"
    setting: str


@dataclass
class Options:
    binaries: dict
    timeout: float
    delay_ms: int
    keep: str
    work: str


def convert(task, options):
    binary = options.binaries[task.side]
    folder = tempfile.mkdtemp(prefix="cmp-", dir=options.work)
    out = os.path.join(folder, "out." + task.fmt)
    env = dict(os.environ)
    setting = SETTINGS[task.setting]
    env["ORVEL_PAGE_THREADS"] = str(setting["threads"])
    env.pop("ORVEL_TEST_WORKER_DELAY_MS", None)
    if setting["slow"]:
        env["ORVEL_TEST_WORKER_DELAY_MS"] = str(options.delay_ms)
    env["TMPDIR"] = folder
    start = time.time_ns()
    clock = time.monotonic()
    process = subprocess.Popen([binary, "--format", task.fmt, task.pdf, out],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env, start_new_session=True)
    RUNNING.add(process)
    try:
        _, err = process.communicate(timeout=options.timeout)
        status = process.returncode
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        _, err = process.communicate()
        status = "timeout"
    finally:
        RUNNING.discard(process)
    end = time.time_ns()
    lines = err.decode("utf-8", "replace").strip().splitlines()
    run = Run(status=status, seconds=time.monotonic() - clock, message=lines[-1] if lines else "")
    if os.path.isfile(out):
        with open(out, "rb") as f:
            data = f.read()
        blanked, run.stamps = without_time_stamps(data, task.fmt, start, end)
        run.digest = hashlib.sha256(blanked).hexdigest()
        if options.keep:
            name = "%s.%s.%s.%s" % (os.path.basename(task.pdf), task.side, task.setting, task.fmt)
            run.kept = os.path.join(options.keep, name)
            with open(run.kept, "wb") as f:
                f.write(blanked)
    shutil.rmtree(folder, ignore_errors=True)
    return run


def stop(*_):
    raise KeyboardInterrupt


def collect(paths):
    pdfs = []
    for path in paths:
        if os.path.isdir(path):
            for root, _, names in os.walk(path):
                pdfs.extend(os.path.join(root, n) for n in names if n.lower().endswith(".pdf"))
        elif os.path.isfile(path):
            pdfs.append(path)
        else:
            raise FileNotFoundError(path)
    return sorted(set(os.path.abspath(p) for p in pdfs))


def describe(run):
    if run.status == 0:
        return "ok %s" % run.digest[:12] if run.digest else "ok, no output"
    text = "timeout" if run.status == "timeout" else "exit %s" % run.status
    if run.digest:
        text += ", output left"
    return text + (": " + run.message if run.message else "")


def same(a, b):
    return a.status == b.status and a.digest == b.digest


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("inputs", nargs="+", help="PDF files or folders of them")
    parser.add_argument("-j", "--jobs", type=int, default=4)
    parser.add_argument("--timeout", type=float, default=300,
                        help="seconds a conversion may take before it is killed")
    parser.add_argument("--formats", default=",".join(FORMATS))
    parser.add_argument("--settings", default=",".join(SETTINGS))
    parser.add_argument("--delay-ms", type=int, default=5,
                        help="the slowed workers' delay (ORVEL_TEST_WORKER_DELAY_MS)")
    parser.add_argument("--keep", default="",
                        help="a folder for the blanked outputs, to look at the differences")
    args = parser.parse_args()

    formats = args.formats.split(",")
    settings = args.settings.split(",")
    if any(f not in FORMATS for f in formats) or any(s not in SETTINGS for s in settings):
        parser.error("formats are doc, rtf, xls; settings are 1, 8, 8slow")
    binaries = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}
    for binary in binaries.values():
        if not os.access(binary, os.X_OK):
            parser.error("not a program: " + binary)
        # A converter without its glyph database converts fonts named by their glyphs'
        # shapes to blanks: a copied program must take its data folder along.
        database = os.path.join(os.path.dirname(os.path.dirname(binary)), "share",
                                "orvel-pdf-creator-pro", "RecData.bin")
        if not os.path.isfile(database):
            parser.error("%s has no glyph database (%s): copy the build's bin and share "
                         "folders together" % (binary, database))
    try:
        pdfs = collect(args.inputs)
    except FileNotFoundError as e:
        parser.error("no such file or folder: %s" % e)
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)

    work = tempfile.mkdtemp(prefix="compare-outputs-")
    options = Options(binaries=binaries, timeout=args.timeout, delay_ms=args.delay_ms,
                      keep=args.keep, work=work)
    # The before build's one-thread run is the reference; it runs even when not asked for.
    reference = "1"
    runs = [(side, s) for side in ("before", "after") for s in settings]
    if ("before", reference) not in runs:
        runs.insert(0, ("before", reference))
    tasks = [Task(pdf, fmt, side, s) for pdf in pdfs for fmt in formats for side, s in runs]
    print("compare-outputs: %d files, %d conversions, %d jobs" % (len(pdfs), len(tasks),
                                                                  args.jobs), file=sys.stderr,
          flush=True)
    began = time.monotonic()
    results = {}
    remaining = {(pdf, fmt): len(runs) for pdf in pdfs for fmt in formats}
    summary = {"compared": 0, "differ": 0, "timeouts": 0, "unstamped": 0, "done": 0}

    def report(pdf, fmt):
        """Prints one file's comparison as soon as all its runs are in."""
        base = results[(pdf, fmt, "before", reference)]
        lines = []
        for side, s in runs:
            run = results[(pdf, fmt, side, s)]
            summary["timeouts"] += run.status == "timeout"
            if run.status == 0 and run.digest and run.stamps == 0:
                summary["unstamped"] += 1
                print("NO TIME STAMP %s .%s (%s, %s)" % (pdf, fmt, side, SETTINGS[s]["label"]))
            if not same(run, base):
                lines.append("    %s, %s: %s" % (side, SETTINGS[s]["label"], describe(run)))
        summary["compared"] += 1
        if lines:
            summary["differ"] += 1
            print("DIFFERS %s .%s (before, 1 thread: %s)" % (pdf, fmt, describe(base)))
            print("\n".join(lines))
        sys.stdout.flush()

    # A stop (Ctrl-C, or SIGTERM) ends the conversions under way and still prints the
    # summary of the files compared so far.
    signal.signal(signal.SIGTERM, stop)
    stopped = False
    pool = futures.ThreadPoolExecutor(max_workers=max(1, args.jobs))
    try:
        pending = {pool.submit(convert, t, options): t for t in tasks}
        for future in futures.as_completed(pending):
            t = pending[future]
            results[(t.pdf, t.fmt, t.side, t.setting)] = future.result()
            summary["done"] += 1
            remaining[(t.pdf, t.fmt)] -= 1
            if remaining[(t.pdf, t.fmt)] == 0:
                report(t.pdf, t.fmt)
            if summary["done"] % 200 == 0:
                print("compare-outputs: %d of %d" % (summary["done"], len(tasks)),
                      file=sys.stderr, flush=True)
    except KeyboardInterrupt:
        stopped = True
        pool.shutdown(wait=False, cancel_futures=True)
        for process in list(RUNNING):
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    finally:
        pool.shutdown(wait=True, cancel_futures=True)
        shutil.rmtree(work, ignore_errors=True)

    elapsed = time.monotonic() - began
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    print("compare-outputs: %s%d of %d file-format pairs compared (%d conversions) in %.0f s "
          "(%.0f CPU s): %d differ, %d timeouts, %d outputs without a time stamp"
          % ("STOPPED, " if stopped else "", summary["compared"], len(remaining),
             summary["done"], elapsed, children.ru_utime + children.ru_stime,
             summary["differ"], summary["timeouts"], summary["unstamped"]))
    if stopped:
        return 3
    return 1 if summary["differ"] else 0


if __name__ == "__main__":
    sys.exit(main())
