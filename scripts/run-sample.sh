#!/usr/bin/env bash
# Installs the dependencies, builds, and converts the bundled sample PDF (a LibreOffice page
# with a heading, a paragraph and a ruled table) to a Word 97-2003 .doc with the main
# program's command-line mode; the program prints where the .doc went (the documents
# folder, see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
program=build/bin/orvel-pdf-creator-pro
sample=$PWD/tests/fixtures/office-table.pdf
"$program" --version
"$program" -w "$sample"
