#!/usr/bin/env bash
# Builds the Windows program (release, cross-built) and makes what a Windows user installs:
#   build/package-windows/quorvel-<version>-windows-x64.zip   the portable folder
#   build/package-windows/quorvel-<version>-setup.exe         the per-user installer (NSIS)
#
#   APP_BASE_URL=https://... bash scripts/package-windows.sh   the entry address of the package
#   bash scripts/package-windows.sh --test-package             (or QUORVEL_TEST_PACKAGE=1) a
#       package for tests: it may open the placeholder or a local address; its version ends in -test
#   --build-dir DIR   make the packages in DIR instead of build/package-windows (the build tree
#                     is DIR/tree)
#   --no-setup        do not run scripts/setup.sh first
#
# The version and the entry address come from the same places as the Debian package's
# (scripts/package.sh): the project's version and APP_BASE_URL, and a package for users is
# never made with the placeholder address.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

out=build/package-windows
source scripts/package-arguments.sh
cmake --preset windows -B "$tree" "${url_arg[@]}" -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF >/dev/null

cache() { sed -n "s/^$1:[A-Z]*=//p" "$tree/CMakeCache.txt"; }
url="$(cache APP_BASE_URL)"
scheme="$(cache APP_URL_SCHEME)"
version="$(cache CMAKE_PROJECT_VERSION)"
sdk="$(cache QUORVEL_WEBVIEW2_SDK_DIR)"
# Refuse before the long build, with the check the Debian package makes.
placeholder="$(sed -n 's/^set(QUORVEL_PLACEHOLDER_URL "\(.*\)")$/\1/p' CMakeLists.txt)"
cmake -DCPACK_QUORVEL_APP_BASE_URL="$url" -DCPACK_QUORVEL_PLACEHOLDER_URL="$placeholder" \
  -DCPACK_QUORVEL_TEST_PACKAGE="$test_package" -P packaging/check_entry_address.cmake
[ "$test_package" = ON ] && version="$version-test"

cmake --build "$tree" --parallel "${QUORVEL_JOBS:-2}" --target quorvel

stage="$out/quorvel"
rm -rf "$stage"
cmake --install "$tree" --prefix "$stage" --component desktop >/dev/null
cp packaging/windows/README-windows.txt "$stage/README.txt"
# The notices of what is built into quorvel.exe, as Debian ships them with the packages it
# was built from: the C++ runtime (libstdc++, libgcc), mingw-w64's C runtime and threads, and
# nlohmann_json.
{
  echo "quorvel.exe is built with parts of the following software. Their notices follow."
  for package in gcc-mingw-w64-x86-64-posix-runtime mingw-w64-x86-64-dev nlohmann-json3-dev; do
    echo
    echo "==== $package ===="
    echo
    cat "/usr/share/doc/$package/copyright"
  done
  echo
  echo "==== Microsoft.Web.WebView2 (NOTICE.txt of the SDK) ===="
  echo
  cat "$sdk/NOTICE.txt"
} >"$stage/THIRD-PARTY-NOTICES.txt"
# Windows' own editors read CRLF.
for text in "$stage"/*.txt; do sed -i 's/\r*$/\r/' "$text"; done

zip="$out/quorvel-$version-windows-x64.zip"
rm -f "$zip"
(cd "$out" && zip -q -r -X "$zip" quorvel)

setup_exe="$out/quorvel-$version-setup.exe"
quad="$(cache CMAKE_PROJECT_VERSION).0"
makensis -V2 -INPUTCHARSET UTF8 \
  "-DSTAGE=$stage" "-DOUTFILE=$setup_exe" "-DVERSION=$version" "-DVERSION_QUAD=$quad" \
  "-DSCHEME=$scheme" "-DICON=$tree/src/app/win32/quorvel.ico" \
  "-DRUNTIME_PAGE=https://developer.microsoft.com/microsoft-edge/webview2/" \
  packaging/windows/quorvel.nsi
echo "package-windows: $zip"
echo "package-windows: $setup_exe"
