#!/usr/bin/env bash
# Builds the release build and the Debian package from it (CPack), and prints
# the package's path. Install it with
#   sudo apt install ./artifacts/qx-remote-desktop_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh package
cmake --preset release >/dev/null
cmake --build --preset release --target qx-remote-desktop qx_packaging_docs
mkdir -p artifacts
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cpack -G DEB --config build/release/CPackConfig.cmake -B "$scratch" >&2
for deb in "$scratch"/*.deb; do
  mv -f "$deb" artifacts/
  echo "artifacts/$(basename "$deb")"
done
