#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Run as root on Debian 12 (bookworm) or Debian 13 (trixie), amd64 or arm64. Safe to run again:
# apt-get skips what is installed.
set -euo pipefail

# librsvg2-bin renders the icon's PNG sizes at build time; dpkg-dev (dpkg-shlibdeps),
# lintian and appstream make and check the Debian package (scripts/package.sh).
# libegl-dev: the EGL headers for reading the GL renderer when choosing how to draw.
# dbus-daemon: the benchmark gives every run a session bus of its own.
# libglib2.0-bin brings gio, with which the links test opens links of the program's scheme.
# openbox and wmctrl: a window manager for the tests that maximise and close the main window
# as a user does.
# llvm brings llvm-symbolizer: without it the sanitizers cannot name the frames of a report,
# and the suppressions of the end-to-end tests, which match by function, match nothing.
# The Windows build (preset windows): g++-mingw-w64-x86-64-posix brings the mingw-w64
# headers, binutils and a libstdc++ with POSIX threads for clang to use, lld links it,
# googletest holds GoogleTest's sources to build with it; wine and wine64 run its tests, on
# amd64 only (see below). nsis (makensis) makes the Windows installer and zip the portable
# archive (scripts/package-windows.sh).
# openssl makes the self-signed certificate of the shell test's TLS server, and
# glib-networking is the TLS backend GIO needs to serve it (WebKit brings it too).
# gettext extracts, merges and compiles the translations (po/).
# at-spi2-core, python3-gi and gir1.2-atspi-2.0: the tests read the windows as a screen
# reader does, through the accessibility bus.
# libp11-kit-dev lists the client certificates of the user's PKCS#11 modules; softhsm2 (a
# software token) and gnutls-bin (p11tool, to put a key and certificate on it) serve the
# client-certificate test.
# libenchant-2-dev lets the program ask which spelling dictionaries the machine has (WebKit
# checks spelling through Enchant); hunspell-en-us is the dictionary the end-to-end tests use.
# locales: the German run of the tests needs a German locale generated on the machine (below).
# sway (with its headless backend), grim and wtype: the window tests run under a Wayland
# compositor too, take screenshots there and type keys through its virtual keyboard.
# xclip: the clipboard tests put an image and text on the clipboard as another program does;
# gir1.2-gtk-4.0: the drop test drags files out of a small GTK window, as from a file manager.
packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-dev clang-format clang-tidy llvm
  libgtk-4-dev libwebkitgtk-6.0-dev libglib2.0-dev libegl-dev libenchant-2-dev hunspell-en-us
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils imagemagick openbox wmctrl
  fonts-roboto dbus-x11 dbus-daemon libglib2.0-bin desktop-file-utils python3 shared-mime-info
  librsvg2-bin dpkg-dev lintian appstream
  openssl glib-networking
  gettext locales at-spi2-core python3-gi gir1.2-atspi-2.0
  libp11-kit-dev softhsm2 gnutls-bin
  g++-mingw-w64-x86-64-posix lld googletest nsis zip
  sway grim wtype xclip gir1.2-gtk-4.0
)
# Wine runs x86-64 Windows programs only on an x86-64 machine; elsewhere scripts/test.sh
# builds the Windows program and says in one line that its tests were skipped.
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  packages+=(wine wine64)
fi

need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done

# Node.js runs the page-side tests; machines that already carry a Node.js
# build of their own keep it (Debian's npm package conflicts with those).
command -v node >/dev/null 2>&1 || need+=(nodejs)
command -v npm >/dev/null 2>&1 || need+=(npm)

if [ "${#need[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${need[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${need[@]}"
fi

# A German locale for the tests that run the program in German: gettext ignores LANGUAGE while
# the locale is C (or C.UTF-8, which glibc 2.41 treats alike), so a real one is generated.
german=de_DE.UTF-8
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: the locale $german is missing and generating it needs root" >&2
    exit 1
  fi
  if grep -q "^# *$german UTF-8" /etc/locale.gen; then
    sed -i "s/^# *\($german UTF-8\)/\1/" /etc/locale.gen
  elif ! grep -q "^$german UTF-8" /etc/locale.gen; then
    echo "$german UTF-8" >>/etc/locale.gen
  fi
  locale-gen
fi

# Test-only JavaScript tools (TypeScript compiler, Material colour reference),
# kept out of the program itself.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -f "$here/tools/package.json" ] && [ ! -d "$here/tools/node_modules" ]; then
  (cd "$here/tools" && npm ci --no-audit --no-fund --loglevel=error)
fi

# The WebView2 SDK of the Windows build (docs/windows.md): the NuGet package, by name, version
# and SHA-512 (cmake/webview2-sdk.txt), from the machine's NuGet source into the build tree.
# When it cannot be fetched the Windows configure step tries again and fails naming the
# sources it tried; the Linux build does not need it. QUORVEL_NO_WINDOWS=1 leaves it out.
if [ "${QUORVEL_NO_WINDOWS:-0}" != 1 ]; then
  python3 "$here/scripts/fetch-webview2-sdk.py" ||
    echo "setup: the WebView2 SDK could not be fetched (above); the Windows build needs it" >&2
fi
