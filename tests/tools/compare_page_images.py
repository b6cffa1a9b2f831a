#!/usr/bin/python3
"""Page 1 of every PDF in the given folders drawn by orvel-convert and by pdftoppm, compared.

usage: tests/tools/compare_page_images.py [--convert BIN] [--dpi N] [-j N] [--list FILE] FOLDER...

Both draw page 1 in grey at the same resolution. Per file: the mean absolute difference of
the two pictures on 0..1 grey (pictures of different sizes are compared over the common area),
whether ours is white where pdftoppm draws, and the CPU time of each program. The summary gives
the pages white where pdftoppm draws, the pages differing by more than 0.05, the median
difference and the CPU time of both. Files pdftoppm cannot draw are left out. --list writes
one line per file (difference, white flag, name), worst first. A tool for tests.
"""
import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from PIL import Image, ImageChops, ImageStat

TIMEOUT = 60
WHITE = 250  # a page whose darkest pixel is lighter than this shows nothing


def timed(argv):
    """Runs argv (killed after TIMEOUT s); returns (exit status or None, CPU seconds)."""
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    timer = threading.Timer(TIMEOUT, lambda: os.killpg(proc.pid, signal.SIGKILL))
    timer.start()
    _, status, usage = os.wait4(proc.pid, 0)
    timer.cancel()
    proc.returncode = os.waitstatus_to_exitcode(status)
    cpu = usage.ru_utime + usage.ru_stime
    return (None if proc.returncode == -signal.SIGKILL else proc.returncode), cpu


def load(path):
    try:
        return Image.open(path).convert("L")
    except Exception:  # noqa: BLE001 - a missing or broken picture counts as none
        return None


def compare(pdf, convert, dpi):
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        _, their_cpu = timed(["pdftoppm", "-r", str(dpi), "-f", "1", "-l", "1", "-gray",
                              "-png", "-singlefile", "-cropbox", str(pdf), str(tmp / "p")])
        _, our_cpu = timed([convert, "--format", "png", "--resolution", str(dpi), "--page",
                            "1", "--grey", str(pdf), str(tmp)])
        theirs = load(tmp / "p.png")
        if theirs is None:
            return None
        ours_files = [f for f in tmp.glob("*.png") if f.name != "p.png"]
        ours = load(ours_files[0]) if ours_files else None
        their_ink = theirs.getextrema()[0] < WHITE
        if ours is None:
            ours = Image.new("L", theirs.size, 255)
        our_ink = ours.getextrema()[0] < WHITE
        w, h = min(ours.width, theirs.width), min(ours.height, theirs.height)
        diff = ImageChops.difference(ours.crop((0, 0, w, h)), theirs.crop((0, 0, w, h)))
        mean = ImageStat.Stat(diff).mean[0] / 255.0
        return {"name": pdf.parent.name + "/" + pdf.name, "diff": mean,
                "white": their_ink and not our_ink, "our_cpu": our_cpu, "their_cpu": their_cpu}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folders", nargs="+", type=Path)
    parser.add_argument("--convert", default="build/tools/orvel-convert")
    parser.add_argument("--dpi", type=int, default=72)
    parser.add_argument("-j", type=int, default=3)
    parser.add_argument("--list", type=Path)
    args = parser.parse_args()
    for folder in args.folders:
        pdfs = sorted(p for p in folder.iterdir() if p.suffix.lower() == ".pdf")
        with ThreadPoolExecutor(args.j) as pool:
            rows = [r for r in pool.map(lambda p: compare(p, args.convert, args.dpi), pdfs) if r]
        diffs = [r["diff"] for r in rows]
        print(f"{folder}: {len(rows)} pages drawn by pdftoppm; "
              f"white where pdftoppm draws {sum(r['white'] for r in rows)}; "
              f"over 0.05 {sum(d > 0.05 for d in diffs)}; "
              f"median {statistics.median(diffs) if diffs else 0:.4f}; "
              f"CPU ours {sum(r['our_cpu'] for r in rows):.1f} s, "
              f"pdftoppm {sum(r['their_cpu'] for r in rows):.1f} s")
        if args.list:
            with open(args.list, "a", encoding="utf-8") as out:
                for r in sorted(rows, key=lambda r: -r["diff"]):
                    out.write(f"{r['diff']:.4f} {'white' if r['white'] else '-'} {r['name']}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
