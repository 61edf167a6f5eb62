#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test the application.
# Idempotent: does nothing when every package is already present.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-16 libclang-rt-16-dev
  # web view, window toolkit, tray, credential store
  libwebkit2gtk-4.1-dev libgtk-3-dev libayatana-appindicator3-dev libsecret-1-dev
  # JSON, Brotli, IDNA
  nlohmann-json3-dev libbrotli-dev brotli libicu-dev
  # private desktop for running without a display, for tests and benchmarks.
  # Packages come without their recommendations, so every program the tests
  # call is named here: Xvfb (xvfb) and its xauth, openbox, xdotool,
  # xprop/xwininfo (x11-utils), import (imagemagick), dbus-daemon and
  # dbus-run-session (dbus-daemon), dbus-monitor (dbus-bin),
  # gnome-keyring-daemon, secret-tool (libsecret-tools), gdbus (libglib2.0-bin).
  xvfb xauth openbox xdotool x11-utils imagemagick
  dbus dbus-daemon dbus-bin dbus-x11 gnome-keyring libsecret-tools libglib2.0-bin
  python3 python3-pytest
  # the tests' stand-in desktop services (network portal, notifications) are
  # GDBus services in Python
  python3-gi gir1.2-glib-2.0
  # self-signed certificates for the stand-in HTTPS server
  openssl
  # video in the web view: H.264 (libav), VP8/VP9 and MP4/WebM (good),
  # Media Source and WebCodecs parsers (bad); gst-launch-1.0 makes the
  # tests' clips, xclip puts text on the tests' clipboard
  gstreamer1.0-libav gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-tools xclip
  # Debian package and its checks; gapplication drives the desktop actions
  dpkg-dev fakeroot file desktop-file-utils appstream lintian
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
