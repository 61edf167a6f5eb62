#!/usr/bin/env bash
# Installs the Debian packages that a task needs, in sets:
#   scripts/install-deps.sh run            building and running the application
#   scripts/install-deps.sh run display    ... and the private virtual display
#   scripts/install-deps.sh package        ... and building the Debian package
#   scripts/install-deps.sh test           everything: the above and the tests
#   scripts/install-deps.sh bench          the remote-screen benchmark's peers (not for the tests)
# Idempotent: does nothing when every package is already present. Packages
# come without their recommendations, so every program a set calls is named.
set -euo pipefail

# Building and running: compiler and build tools, the libraries' development
# packages, the tool that compresses the application's pages, and the
# GStreamer plug-ins that decode the session windows' video (H.264 by libav;
# VP8/VP9, MP4 and WebM by good; the H.264 parser of bad).
RUN=(
  build-essential cmake ninja-build pkg-config
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-dev libsecret-1-dev
  nlohmann-json3-dev libbrotli-dev brotli libicu-dev
  gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
)
# A private desktop where there is no display (and for the tests): Xvfb with
# its xauth, openbox, xdotool, xprop/xwininfo (x11-utils), import
# (imagemagick), dbus-daemon and dbus-run-session (dbus-daemon), dbus-monitor
# (dbus-bin), gnome-keyring-daemon, secret-tool (libsecret-tools), gdbus
# (libglib2.0-bin), and the Python that drives it (tests/support/desktop.py).
DISPLAY_TOOLS=(
  xvfb xauth openbox xdotool x11-utils imagemagick
  dbus dbus-daemon dbus-bin dbus-x11 gnome-keyring libsecret-tools libglib2.0-bin
  python3
)
# The Debian package: CPack's DEB generator (dpkg-shlibdeps, file, fakeroot).
PACKAGE=(
  dpkg-dev fakeroot file
)
# The tests, benchmarks and checks: GoogleTest, Google Benchmark, clang for
# the sanitizers and libFuzzer, pytest; the tests' stand-in desktop services
# (GDBus services in Python), certificates for the stand-in HTTPS server,
# gst-launch-1.0 for the tests' clips, xclip for their clipboard; the
# package's validators (desktop-file-validate, appstreamcli, lintian,
# hardening-check from devscripts); the accessibility bus and its Python
# client, through which tests read what a screen reader gets (at-spi2-core,
# python3-pyatspi); a real web VNC client and remote screen for the session
# test (noVNC, websockify, Xtigervnc).
TEST=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev
  python3-pytest python3-gi gir1.2-glib-2.0
  openssl gstreamer1.0-tools xclip
  desktop-file-utils appstream lintian devscripts
  at-spi2-core python3-pyatspi
  novnc websockify tigervnc-standalone-server
)

# The remote-screen benchmark (bench/app/remote_bench.py), not the tests: a
# real web VNC client (novnc) behind its WebSocket bridge (websockify), a VNC
# server with its own X display (Xtigervnc from tigervnc-standalone-server),
# and Chromium as the browser a technician would otherwise use.
BENCH=(
  novnc websockify tigervnc-standalone-server chromium
)

usage() {
  echo "usage: $0 run [display] | package | test | bench" >&2
  exit 2
}

wanted=()
[ $# -gt 0 ] || usage
for set in "$@"; do
  case "$set" in
    run) wanted+=("${RUN[@]}") ;;
    display) wanted+=("${DISPLAY_TOOLS[@]}") ;;
    package) wanted+=("${RUN[@]}" "${PACKAGE[@]}") ;;
    test) wanted+=("${RUN[@]}" "${DISPLAY_TOOLS[@]}" "${PACKAGE[@]}" "${TEST[@]}") ;;
    bench) wanted+=("${BENCH[@]}") ;;
    *) usage ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${wanted[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    cat >&2 <<EOF
install-deps: these Debian packages are missing: ${missing[*]}
Installing them needs root, and this user is not root and has no sudo.
Install them as root (for example after \`su -\`):
  apt-get update && apt-get install --no-install-recommends ${missing[*]}
or run \`$0 $*\` as root, then run this command again.
EOF
    exit 1
  fi
  SUDO=(sudo)
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
