#!/usr/bin/env bash
# Runs the real-document benchmark and prints its figures as one Markdown table: for each
# document the .doc conversion's time on 8 threads and on 1 (with pages per second),
# pdftotext's time on the same file in the same run, the ratios of the two to it and the
# peak memory on 8 threads; then the one-page "-w" conversion of the letter and the text and
# HTML exports of each document against the same pdftotext run.
#
#   scripts/bench-real-set.sh [--cpu] [FOLDER] [benchmark flags]
#
# --cpu prints user + system CPU seconds instead of wall-clock ones (for a loaded machine:
# the 8-thread figures then show the work done, not the time to the end).
#
# FOLDER (default /tmp/orvel-real-set) is made with tests/fixtures/make-real-set.sh when it
# holds no PDF. Flags go to the benchmark program, e.g.
#   --benchmark_filter='office-report|letter'     only some documents
#   --benchmark_repetitions=3                     the median of three runs of each
# BENCH_JSON=FILE keeps the benchmark's results in FILE, and when FILE exists prints its
# table without running again (e.g. the --cpu table of the same run). BUILD names the build
# folder (default build); ORVEL_CONVERT and ORVEL_MAIN_PROGRAM other
# programs to measure (e.g. copies built before a change). The benchmark's own output goes
# to stderr; the table to stdout. Wall-clock figures on a shared machine vary: read the
# ratios, which are measured side by side.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${BUILD:-$root/build}")"
folder=/tmp/orvel-real-set
clock=real
if [[ "${1:-}" == --cpu ]]; then
  clock=cpu
  shift
fi
if [[ $# -gt 0 && "$1" != -* ]]; then
  folder="$1"
  shift
fi
program="$build/tests/engine/orvel-real-set-benchmark"
[[ -x "$program" ]] || {
  echo "missing $program: cmake --build $build --target orvel-real-set-benchmark" >&2
  exit 1
}
if ! compgen -G "$folder/*.pdf" >/dev/null; then
  "$root/tests/fixtures/make-real-set.sh" "$folder" >&2
fi
if [[ -n "${BENCH_JSON:-}" ]]; then
  json="$BENCH_JSON"
else
  json="$(mktemp)"
  trap 'rm -f "$json"' EXIT
fi
if [[ ! -s "$json" ]]; then
  "$program" --real-set "$folder" --benchmark_out="$json" --benchmark_out_format=json "$@" >&2
fi

python3 - "$json" "$folder" "$clock" <<'EOF'
import json, re, subprocess, sys

results, folder, clock = json.load(open(sys.argv[1])), sys.argv[2], sys.argv[3]
runs = {}  # (document, mode, threads) -> the run's figures; a median wins over single runs
for b in results["benchmarks"]:
    if b.get("error_occurred"):
        continue
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    m = re.match(r"BM_RealSet/(.+)/(doc|txt|html|pdftotext|w)/(\d+)", b["run_name"])
    if not m:
        continue
    key = (m.group(1), m.group(2), int(m.group(3)))
    if key in runs and b.get("run_type") != "aggregate":
        continue
    seconds = b["real_time"] / {"ms": 1e3, "us": 1e6, "ns": 1e9, "s": 1}[b["time_unit"]]
    if clock == "cpu":
        seconds = b.get("cpu_s", 0) or seconds
    runs[key] = {"s": seconds, "pages": int(b.get("pages", 0)), "peak": b.get("peak_KiB", 0)}


def maker(name):
    try:
        info = subprocess.run(["pdfinfo", f"{folder}/{name}.pdf"], capture_output=True,
                              text=True).stdout
    except OSError:
        return "?"
    producer = re.search(r"^Producer:\s*(.*)$", info, re.M)
    text = producer.group(1) if producer else ""
    for known in ("pdfTeX", "LuaTeX", "Ghostscript", "LibreOffice", "XeTeX"):
        if known in text:
            return known
    return re.sub(r"Microsoft®?\s*", "", text).strip() or "?"


def cell(run):
    if not run:
        return "-"
    rate = f", {run['pages'] / run['s']:.0f} p/s" if run["pages"] > 1 else ""
    return f"{run['s']:.2f} s{rate}"


def ratio(run, peer):
    return f"{run['s'] / peer['s']:.1f}" if run and peer else "-"


def peak(run):
    return f"{run['peak'] / 1024:.0f} MB" if run else "-"


documents = sorted({k[0] for k in runs}, key=lambda d: -max(
    (r["pages"] for k, r in runs.items() if k[0] == d), default=0))
if clock == "cpu":
    print("CPU seconds (user + system) of each process, not wall-clock time:\n")
print("| document (maker, pages) | 8 threads | 1 thread | pdftotext | 8 threads ÷ pdftotext "
      "| 1 thread ÷ pdftotext | peak, 8 threads |")
print("|---|---|---|---|---|---|---|")
rows = []
for mode, what in (("doc", ""), ("w", ", one-page \"-w\""), ("txt", ", text export"),
                   ("html", ", HTML export")):
    for d in documents:
        eight = runs.get((d, mode, 8)) or runs.get((d, mode, 0))
        one = runs.get((d, mode, 1))
        peer = runs.get((d, "pdftotext", 1))
        if not eight and not one:
            continue
        pages = (eight or one)["pages"]
        label = f"{d} ({maker(d)}, {pages} page{'s' if pages != 1 else ''}){what}"
        print(f"| {label} | {cell(eight)} | {cell(one)} | {cell(peer)} | {ratio(eight, peer)} "
              f"| {ratio(one, peer)} | {peak(eight)} |")
EOF
