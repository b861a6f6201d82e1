#!/usr/bin/env bash
# Installs what only the benchmark needs, beside what scripts/setup.sh installs for the build:
# chromium, the browser a user would otherwise open the web application in (its app mode is
# the benchmark's third column), and python3.11-doc, whose library index is the benchmark's
# real documentation page (a long page of links, served from the package's own files).
# Run as root on Debian 12; safe to run again.
set -euo pipefail

packages=(chromium python3.11-doc)
need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ "${#need[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/setup: these packages are missing and installing them needs root: ${need[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y --no-install-recommends "${need[@]}" || { apt-get update && apt-get install -y --no-install-recommends "${need[@]}"; }
fi
