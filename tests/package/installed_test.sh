#!/usr/bin/env bash
# The package on a machine that never saw the source (scripts/install-test.sh runs this in a
# fresh root of the Debian release the package is for, as root): apt-get installs it and pulls in its runtime packages and
# nothing else; the installed program opens its window under Xvfb, loads a page served on
# 127.0.0.1 and calls the desktop API through its installed web process extension; a link of
# its scheme opened with xdg-open reaches the running program, which shows that page; apt-get
# remove and purge leave no file of the package behind.
# Usage: installed_test.sh DEB PORT   (the package must be a test package opening http://127.0.0.1:PORT/)
set -euo pipefail
deb="$(realpath "$1")"
port="$2"
export DEBIAN_FRONTEND=noninteractive
work="$(mktemp -d)"
step() { echo "install-test: $*"; }
die() { echo "install-test: FAIL: $*" >&2; exit 1; }
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }

# 0. The package is for this machine's Debian release: its version says so.
release="$(. /etc/os-release && echo "$VERSION_ID")"
version="$(dpkg-deb --field "$deb" Version)"
case "$version" in *"~deb${release}u"*) ;; *) die "the package $version is not for Debian $release (~deb${release}u1)" ;; esac

# 1. Install with apt-get, as a user would, and see what came in.
installed >"$work/before"
apt-get update -qq
apt-get install -y -q "$deb" >"$work/apt-install.log" || { cat "$work/apt-install.log"; die "apt-get install"; }
installed >"$work/after"
comm -13 "$work/before" "$work/after" >"$work/pulled"
grep -qx quorvel "$work/pulled" || die "quorvel is not installed after apt-get install"
depends="$(dpkg-query -W -f='${Depends}' quorvel)"
recommends="$(dpkg-query -W -f='${Recommends}' quorvel)"
step "Depends: $depends"
step "Recommends: $recommends"
step "apt-get pulled in $(($(wc -l <"$work/pulled") - 1)) packages besides quorvel"

# Everything that came in is something quorvel's Depends or Recommends need, directly or
# further down; and no compiler, build tool or -dev package came along.
apt-cache depends --recurse --no-suggests --no-conflicts --no-breaks --no-replaces --no-enhances quorvel |
  grep -v '^ ' | sort -u >"$work/closure"
stray="$(comm -23 "$work/pulled" "$work/closure" | grep -vx quorvel || true)"
[ -z "$stray" ] || die "apt-get pulled in packages quorvel does not need: $stray"
build_tools="$(grep -E -- '-dev$|^(gcc|g\+\+|cpp|clang|llvm|cmake|ninja-build|make|pkg-config|pkgconf)(-[0-9.]+)?$' "$work/pulled" || true)"
[ -z "$build_tools" ] || die "apt-get pulled in build tools: $build_tools"
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/(.*//; s/|.*//' | tr -d ' '); do
  grep -qx "$dep" "$work/after" || die "Depends names $dep, which is not installed"
done
dpkg -L quorvel | sort >"$work/files"
# The libraries of the installed binaries all resolve from what came in.
for elf in /usr/bin/quorvel $(grep 'libquorvel-page-host.so$' "$work/files"); do
  if ldd "$elf" | grep -q 'not found'; then ldd "$elf"; die "$elf has libraries that are not installed"; fi
done
step "installed: $(grep -c . "$work/files") paths; every package that came in is a runtime dependency"

# 2. Test tools, installed only now so that they cannot stand in for a missing dependency.
# xdg-utils opens a link as a desktop does; dbus-daemon gives the run the session bus on
# which a second start of the program finds the first.
apt-get install -y -q --no-install-recommends xvfb xauth x11-utils python3 xdg-utils dbus-daemon \
  >"$work/apt-tools.log" ||
  { cat "$work/apt-tools.log"; die "installing the test tools"; }

# 3. Run the installed program against a page on 127.0.0.1 that uses the desktop API and
#    reports what it got back with a POST.
mkdir -p "$work/site/install-test" "$work/workspace" "$work/home" "$work/runtime"
echo '<!doctype html><title>linked page</title><p>opened from a link</p>' >"$work/site/install-test/link.html"
chmod 0700 "$work/runtime"
# The program asks before a page may use a folder it names, and nobody is at this screen to
# answer: the user's profile holds the answer already, as after a first "Allow".
mkdir -p "$work/home/.local/share/quorvel"
printf '{"workspaceFolders": {"http://127.0.0.1:%s": ["%s"]}}\n' "$port" "$(realpath "$work/workspace")" \
  >"$work/home/.local/share/quorvel/decisions.json"
cat >"$work/site/index.html" <<HTML
<!doctype html>
<title>install test page</title>
<p>install test page</p>
<script>
async function report() {
  const out = { api: typeof window.quorvelDesktop };
  try {
    const desk = window.quorvelDesktop;
    await desk.setWorkspaceRoot('$work/workspace');
    await desk.writeFile('hello.txt', 'written by the installed quorvel');
    out.read = await desk.readFile('hello.txt');
    out.root = await desk.getWorkspaceRoot();
  } catch (e) {
    out.error = String((e && e.message) || e);
  }
  await fetch('/report', { method: 'POST', body: JSON.stringify(out) });
}
report();
</script>
HTML
cat >"$work/server.py" <<'PY'
# Serves the test pages, notes the path and query of every page asked for in a file, and
# writes the first report POSTed to /report to another.
import http.server, sys
port, site, out, requests = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]

class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *a, **k):
        super().__init__(*a, directory=site, **k)
    def do_GET(self):
        with open(requests, "a") as f:
            f.write(self.path + "\n")
        super().do_GET()
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        open(out, "wb").write(body)
        self.send_response(204)
        self.end_headers()
    def log_message(self, *a):
        pass

http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
PY
python3 "$work/server.py" "$port" "$work/site" "$work/report.json" "$work/requests.txt" &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  kill -0 "$server" 2>/dev/null || die "the page server could not start on 127.0.0.1:$port"
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.2)" 2>/dev/null && break
  sleep 0.1
done
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" WORK="$work" SERVER="$server"
export LINK="quorvel://install-test/link.html?code=42#done"
# The user's choice of the installed program for the links of its scheme, as a desktop's
# settings write it (no desktop here keeps the database of handlers up to date).
xdg-mime default org.quorvel.Desktop.desktop x-scheme-handler/quorvel
[ "$(xdg-mime query default x-scheme-handler/quorvel)" = org.quorvel.Desktop.desktop ] ||
  die "xdg-mime does not find the installed entry for x-scheme-handler/quorvel"
# shellcheck disable=SC2016
xvfb-run -a -s "-screen 0 1280x860x24" dbus-run-session -- bash -c '
  /usr/bin/quorvel >"$WORK/quorvel.log" 2>&1 & app=$!
  for _ in $(seq 120); do
    { [ -s "$WORK/report.json" ] || ! kill -0 "$app" 2>/dev/null; } && break
    sleep 0.5
  done
  if [ -s "$WORK/report.json" ]; then
    xdg-open "$LINK" >"$WORK/xdg-open.log" 2>&1 || echo "xdg-open ended with $?" >>"$WORK/xdg-open.log"
    for _ in $(seq 120); do
      grep -qx "/install-test/link.html?code=42" "$WORK/requests.txt" && break
      sleep 0.5
    done
    # The start xdg-open made hands the link to the running program and ends.
    for _ in $(seq 60); do
      starts=0
      for comm in /proc/[0-9]*/comm; do [ "$(cat "$comm" 2>/dev/null)" = quorvel ] && starts=$((starts + 1)); done
      [ "$starts" = 1 ] && break
      sleep 0.5
    done
    kill -0 "$app" 2>/dev/null && [ "$starts" = 1 ] && echo "$app" >"$WORK/one-program"
  fi
  xwininfo -root -tree >"$WORK/windows.txt" 2>&1 || true
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true'
[ -s "$work/report.json" ] || { cat "$work/quorvel.log"; die "the page never reported back (see the program's log above)"; }
report="$(cat "$work/report.json")"
step "page report: $report"
grep -q '"quorvel"' "$work/windows.txt" || { cat "$work/windows.txt"; die "no window titled quorvel was open"; }
step "window: $(grep -m1 '"quorvel"' "$work/windows.txt" | sed 's/^ *//')"
python3 - "$report" "$work/workspace" <<'PY' || die "the desktop API did not answer as it should"
import json, sys
got, root = json.loads(sys.argv[1]), sys.argv[2]
want = {"api": "object", "read": "written by the installed quorvel", "root": root}
bad = {k: (got.get(k), v) for k, v in want.items() if got.get(k) != v}
if bad or "error" in got:
    sys.exit(f"unexpected answers (got, wanted): {bad} {got.get('error', '')}")
PY
[ "$(cat "$work/workspace/hello.txt")" = "written by the installed quorvel" ] || die "hello.txt not written to the workspace"
step "the desktop API works: the page set a workspace folder, wrote a file to it and read it back"
grep -q 'is missing; the page cannot reach the desktop' "$work/quorvel.log" && die "the program did not find its extension"
grep -qx "/install-test/link.html?code=42" "$work/requests.txt" ||
  { cat "$work/xdg-open.log" "$work/quorvel.log"; die "xdg-open $LINK did not bring the program to that page"; }
[ -s "$work/one-program" ] || die "the link did not reach the running program alone (a second one stayed, or the first ended)"
step "xdg-open $LINK: the running program showed /install-test/link.html?code=42"

# 4. Remove, then purge: no file of the package may be left (folders other packages own may),
#    and dpkg no longer knows the package.
leftovers() {
  while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
    echo "$path"
  done <"$work/files"
}
apt-get remove -y -q quorvel >"$work/apt-remove.log" || { cat "$work/apt-remove.log"; die "apt-get remove"; }
left="$(leftovers)"
[ -z "$left" ] || die "after apt-get remove these remain: $left"
# A package without configuration files is forgotten by remove already; purge is for what
# remove keeps ("rc").
if dpkg-query -W -f='${db:Status-Abbrev}' quorvel 2>/dev/null | grep -q '^rc'; then
  apt-get purge -y -q quorvel >"$work/apt-purge.log" || { cat "$work/apt-purge.log"; die "apt-get purge"; }
else
  step "after apt-get remove dpkg keeps nothing of quorvel to purge"
fi
left="$(leftovers)"
[ -z "$left" ] || die "after apt-get purge these remain: $left"
dpkg-query -W -f='${db:Status-Abbrev}' quorvel 2>/dev/null | grep -q '^[ic]' && die "dpkg still knows quorvel"
step "apt-get remove and purge left none of the $(grep -c . "$work/files") paths of the package"
step "passed"
