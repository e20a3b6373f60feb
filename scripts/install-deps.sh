#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need.
# Quick and silent when everything is already present.
set -euo pipefail

packages=(
  # build
  cmake ninja-build ccache pkg-config g++ python3 googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the C++ layout check (scripts/format.sh)
  clang-format-14
  # platform, web-service client and stand-in service
  libssl-dev libcurl4-openssl-dev libjsoncpp-dev libsqlite3-dev libcpp-httplib-dev libqrencode-dev libicu-dev libjpeg-dev
  # the build's signing key (cmake/signing.cmake)
  openssl
  # toolkit and windows
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-pdf-dev libqt6opengl6-dev libgl-dev libpugixml-dev libspdlog-dev
  qt6-image-formats-plugins qt6-webengine-dev
  # the toolkit's and the program's SVG art rendered to PNG at build time
  librsvg2-bin
  # the program's spinners joined into animated GIFs at build time; the art recipe's QR codes
  imagemagick qrencode
  # PDF work of the component stand-in
  libqpdf-dev zlib1g-dev libdeflate-dev libcairo2-dev libpango1.0-dev libpoppler-cpp-dev libpoppler-glib-dev libfontconfig-dev
  libgdk-pixbuf-2.0-dev libharfbuzz-dev libfreetype-dev
  # the personal centre's workbook export (and its reader in tests)
  libgsf-1-dev libfreexl-dev
  # independent checkers the PDF tests use; Ghostscript writes the bare CFF fonts the trial cut tests cut
  qpdf poppler-utils poppler-data ghostscript
  # the installer's menu entry, type and icons: checked and the desktop's caches refreshed
  desktop-file-utils shared-mime-info
  # fonts and a display for windows in tests and by hand
  fonts-noto-cjk xvfb xauth xfonts-base
  # the desktop suite: a window manager, XTest input, the X client library it reads the server with
  openbox xdotool libxcb1-dev libxcb-shape0-dev
  # Qt's own dialogs in the program's language
  qt6-translations-l10n
  # Office documents to PDF in the service stand-in
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
