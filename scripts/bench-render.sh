#!/usr/bin/env bash
# Runs the page renderer's benchmark and prints two Markdown tables: for each page (text,
# vector, image, clip-grid, poster) our time to open the document and draw the page, pdftoppm's
# time on the same page at the same resolution in the same run, and the ratio of the two; then
# for each page and each road a page takes to become a picture (the preview, the JPEG, TIFF
# and PNG page-image export, the PowerPoint output's slide picture) our time beside
# pdftoppm's writing the same kind of file, and the ratio.
#
#   scripts/bench-render.sh [--cpu] [benchmark flags]
#
# --cpu prints CPU time instead of wall-clock time (for a loaded machine): ours of the
# benchmark's thread, pdftoppm's of its processes.
#
# e.g. --benchmark_filter='^[A-Za-z]+/[34]/' for the clip grid and the poster alone, or
# --benchmark_filter='Road/3/' for the clip grid's roads alone, or
# --benchmark_repetitions=3 for the median of three runs. BUILD names the build folder
# (default build). The benchmark's own output goes to stderr; the table to stdout.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${BUILD:-$root/build}")"
clock=real
if [[ "${1:-}" == --cpu ]]; then
  clock=cpu
  shift
fi
program="$build/tests/platform/pdf/orvel-render-benchmark"
[[ -x "$program" ]] || {
  echo "missing $program: cmake --build $build --target orvel-render-benchmark" >&2
  exit 1
}
json="$(mktemp)"
trap 'rm -f "$json"' EXIT
"$program" --benchmark_out="$json" --benchmark_out_format=json "$@" >&2

python3 - "$json" "$clock" <<'PY'
import json, re, sys
clock = sys.argv[2]

runs = {}  # (kind, index) -> (label, seconds); a median wins over single runs
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("error_occurred"):
        continue
    if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
        continue
    m = re.match(r"(OursOpen|OursWarm|Poppler|Road|PopplerRoad)/(\d+(?:/\d+)?)/", b["run_name"])
    if not m:
        continue
    key = (m.group(1), tuple(int(n) for n in m.group(2).split("/")))
    if key in runs and b.get("run_type") != "aggregate":
        continue
    unit = {"ms": 1e3, "us": 1e6, "ns": 1e9, "s": 1}[b["time_unit"]]
    seconds = b["real_time"] / unit
    if clock == "cpu":
        peer = b.get("pdftoppm_cpu_ms")
        seconds = peer / 1e3 if peer is not None else b["cpu_time"] / unit
    runs[key] = (b.get("label", str(key[1])), seconds)

cell = lambda r: f"{r[1] * 1000:.0f} ms" if r else "-"
ratio = lambda ours, peer: f"{ours[1] / peer[1]:.2f}" if ours and peer else "-"
pages = sorted({k[1] for k in runs if k[0] in ("OursOpen", "OursWarm", "Poppler")})
if clock == "cpu":
    print("CPU time, not wall-clock time:\n")
if pages:
    print("| page | ours (open + draw) | ours (warm) | pdftoppm | ours ÷ pdftoppm |")
    print("|---|---|---|---|---|")
for index in pages:
    ours, warm, peer = (runs.get((k, index)) for k in ("OursOpen", "OursWarm", "Poppler"))
    label = (ours or warm or peer)[0]
    print(f"| {label} | {cell(ours)} | {cell(warm)} | {cell(peer)} | {ratio(ours, peer)} |")
roads = sorted({k[1] for k in runs if k[0] in ("Road", "PopplerRoad")})
if roads:
    if pages:
        print()
    print("| page, road | ours (open, draw, write) | pdftoppm (same file kind) | ours ÷ pdftoppm |")
    print("|---|---|---|---|")
for index in roads:
    ours, peer = runs.get(("Road", index)), runs.get(("PopplerRoad", index))
    label = (ours or peer)[0]
    print(f"| {label} | {cell(ours)} | {cell(peer)} | {ratio(ours, peer)} |")
PY
