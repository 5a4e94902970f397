#!/usr/bin/env bash
# Installs the Debian packages Orvo needs to build, test and run, when missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libjsoncpp-dev libtinyxml2-dev libzip-dev libxlsxwriter-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins qt6-wayland qt6-translations-l10n libx11-dev
  libpcap-dev tshark
  # the reports' readers in the tests: pdftotext, a headless browser, a JUnit reader
  poppler-utils
  chromium python3-junitparser
  libssl-dev openssl
  fonts-wqy-microhei fonts-arphic-ukai fonts-dejavu-core
  iputils-ping
  xvfb xauth ccache
)
# `setup-deps.sh fuzz`: also clang with its libFuzzer and sanitizer runtimes.
if [ "${1:-}" = fuzz ]; then packages+=(clang libclang-rt-dev); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# tshark's package asks whether non-root users may capture; the tests only read files.
echo "wireshark-common wireshark-common/install-setuid boolean false" | $sudo debconf-set-selections
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
