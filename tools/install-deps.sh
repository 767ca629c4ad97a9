#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Pelmar need,
# but only those that are missing. Run by ./test.sh and ./run.sh; tools that
# need more (./fuzz.sh: clang) name the extra packages as arguments.
#
#   tools/install-deps.sh [EXTRA-PACKAGE...]
set -euo pipefail

pelmar_packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libisal-dev libsdl2-dev libcli11-dev libhwy-dev
  xvfb xauth xfonts-base xdotool x11-utils imagemagick strace
  "$@"
)

missing=()
for package in "${pelmar_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}" >&2
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "error: packages missing (${missing[*]}) and no root rights to install them" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
