#!/usr/bin/env bash
# Runs a command on a private X display and D-Bus session with a throwaway
# home, so a test never reaches the user's own display, keyring or files.
#   tests/page/private-display.sh <command> [args...]
set -euo pipefail

scratch=$(mktemp -d "${TMPDIR:-/tmp}/qx-private.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/cache" "$scratch/runtime"
chmod 700 "$scratch/runtime"

export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export GDK_BACKEND=x11
# The web process runs in a sandbox with its own /tmp, where this scratch
# folder does not exist: keep Mesa from trying to cache shaders there.
export MESA_SHADER_CACHE_DISABLE=true
# Tells the test binaries that the display they get is a private one.
export QX_TEST_PRIVATE_DESKTOP=1

xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp" \
  dbus-run-session -- "$@"
