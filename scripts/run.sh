#!/usr/bin/env bash
# Installs what is missing, builds, and starts the application. Without a
# display it starts the application on a private virtual display instead,
# saves a screenshot of the first window and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."

headless=
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then headless=1; fi
# What building and running need; without a display, the private one too.
scripts/install-deps.sh run ${headless:+display}
cmake --preset release >/dev/null
cmake --build --preset release --target qx-remote-desktop
binary=build/release/native/app/qx-remote-desktop

if [ -n "$headless" ]; then
  echo "run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); starting the application on a virtual display (Xvfb) with a throwaway home and keyring. Stop it with Ctrl-C." >&2
  mkdir -p artifacts
  exec /usr/bin/python3 tests/support/desktop.py --screenshot artifacts/first-window.png \
    --wait-title "Tolvarine Remote Desktop" -- "$binary"
fi
exec "$binary"
