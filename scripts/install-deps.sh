#!/usr/bin/env bash
# Installs the Debian 12 packages that gaugelab's build and tests need, when
# they are missing. Safe to run again: it installs nothing that is present.
set -euo pipefail

# fonts-liberation: Liberation Sans, the windows' caption face (a metric
# twin of Arial); with DejaVu Sans alone, which runs wider, captions are cut.
packages=(
  build-essential g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  libpng-dev libnlopt-dev libcairo2-dev libglib2.0-dev libxml2-dev
  locales fonts-dejavu-core fonts-liberation
  nlohmann-json3-dev libcli11-dev parallel slurm-wlm
  pybind11-dev python3-dev python3-numpy python3-pytest
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A German locale, so the tests can check number texts under a comma
# decimal separator.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  if [ -f /etc/locale.gen ]; then
    $sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null || true
  fi
fi
