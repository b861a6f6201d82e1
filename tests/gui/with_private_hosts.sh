#!/usr/bin/env bash
# Runs a command where host names come from /etc/hosts alone (a private mount namespace with
# its own /etc/nsswitch.conf), so a test can look up a name that does not exist without any
# name server being asked; QUORVEL_TEST_PRIVATE_HOSTS=1 tells it so. Without the rights for a
# mount namespace the command runs as it is. Usage: with_private_hosts.sh COMMAND [ARGS...]
set -euo pipefail

if [ "$(id -u)" != 0 ] || ! command -v unshare >/dev/null; then
  exec "$@"
fi
conf="$(mktemp "${TMPDIR:-/tmp}/quorvel-nsswitch-XXXXXX")"
trap 'rm -f "$conf"' EXIT
printf 'passwd: files\ngroup: files\nshadow: files\nhosts: files\n' >"$conf"
status=0
unshare --mount --propagation private sh -c \
  'mount --bind "$1" /etc/nsswitch.conf && shift && QUORVEL_TEST_PRIVATE_HOSTS=1 exec "$@"' sh "$conf" "$@" ||
  status=$?
exit "$status"
