#!/usr/bin/env bash
# Takes the README's pictures again (docs/images/) on the test suite's
# private display, from a release build: run it after a change to what the
# connect page or a session window shows, and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
QX_BUILD_DIR=$PWD/build/release QX_README_PICTURES=$PWD/docs/images \
  /usr/bin/python3 -m pytest tests/e2e/test_readme_pictures.py -q
