#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the sample run need.
# Idempotent: when everything is present it only checks and returns.
#   scripts/install-deps.sh            build, tests and sample run
#   scripts/install-deps.sh --fixtures also the programs that regenerate tests/fixtures
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang-format
  # libraries
  libqpdf-dev libcairo2-dev liblcms2-dev libfreetype-dev libfontconfig-dev
  libjpeg62-turbo-dev libpng-dev libtiff-dev libgif-dev libopenjp2-7-dev
  libjbig2dec0-dev libgsf-1-dev libpolyclipping-dev zlib1g-dev
  libcurl4-openssl-dev qt6-base-dev libxcb1-dev
  # data: CMaps, standard 14 fonts, metric-compatible faces
  poppler-data fonts-urw-base35 fonts-liberation2 fonts-crosextra-carlito
  fonts-crosextra-caladea fonts-dejavu-core
  # glyph database sources: Computer Modern Type 1 fonts and the Adobe Glyph List; the
  # manuals under /usr/share/doc/texlive-doc that the Word and RTF page tests read
  texlive-base fonts-liberation
  # independent readers and producers used by the tests
  qpdf poppler-utils ghostscript python3 python3-olefile python3-xlrd python3-pil libopenjp2-tools
  antiword catdoc unrtf xvfb xauth python3-cairo python3-fonttools
  libreoffice-writer-nogui libreoffice-calc-nogui
  # ui: the skin's SVG artwork rendered at build time; a private session bus in the tests
  librsvg2-bin dbus-daemon
  # engine structure: pdflatex with its Times and T1 fonts, for the producer-font tests
  texlive-latex-base texlive-latex-recommended texlive-fonts-recommended
  # pdf writing: font subsetting
  libharfbuzz-dev
  # engine: the reading order of lines that mix right-to-left and left-to-right text
  libfribidi-dev
  # OCR: the Tesseract plug-in, its English data, scanned-page and bitmap-font fixtures
  libtesseract-dev tesseract-ocr-eng nettle-dev img2pdf
  # text and HTML export: the HTML opened in a headless browser
  chromium
  # page images: tiffinfo reads back the TIFF page images
  libtiff-tools
  # helper text: a CJK face, glyph positions read per character
  fonts-arphic-uming python3-pdfminer
  # helper drawing: EMF fixtures written with libuemf; the spool fuzz target (clang 16)
  libuemf-dev clang-16 libfuzzer-16-dev libclang-rt-16-dev
  # virtual printer: a private cupsd with cups-filters for the queue tests; EMF spools made with libuemf
  cups-daemon cups-client cups-filters libuemf-dev
  # print task: libmagic tells programs from documents before xdg-open (xdg-utils) opens them
  libmagic-dev xdg-utils
  # helper text: LibreOffice Draw exports EMF text; OCR: Tesseract's page orientation data
  libreoffice-draw-nogui tesseract-ocr-osd
  # main window: the real program driven under Xvfb; a window manager for real decorations and placement
  xdotool openbox
  # engine speed: the converting programs' allocator
  libjemalloc-dev
  # fuzzing: llvm-symbolizer-16 names functions and lines in the libFuzzer runs' sanitizer reports
  llvm-16
  # office add-in: the LibreOffice extension's Python, Impress for its toolbar
  python3-uno libreoffice-script-provider-python libreoffice-impress-nogui
  # office printing and PowerPoint export: Impress, the UNO bridge for hyperlinks, test documents
  libreoffice-impress-nogui python3-uno python3-openpyxl python3-docx
  # install and package: cups-config names CUPS' program folder; the package built by CPack
  # (dpkg-shlibdeps, fakeroot) is checked with lintian
  libcups2-dev dpkg-dev fakeroot lintian
  # real-document benchmark: GNU time reads each process's peak memory
  time
)
if [[ "${1:-}" == "--fixtures" ]]; then
  packages+=(texlive-latex-base texlive-fonts-recommended img2pdf)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
