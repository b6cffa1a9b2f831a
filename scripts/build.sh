#!/usr/bin/env bash
# Configures and builds the project into build/ (or $ORVEL_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ORVEL_BUILD_DIR:-build}
jobs=${ORVEL_JOBS:-$(nproc)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "$jobs"
