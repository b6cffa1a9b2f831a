#!/usr/bin/env bash
# Installs the dependencies, builds, and runs the main program on the bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
build/ui/orvel-pdf-creator-pro --version
