#!/usr/bin/env python3
"""Fetches the WebView2 SDK (the NuGet package Microsoft.Web.WebView2) into the build tree.

The version and the package's SHA-512 are those of cmake/webview2-sdk.txt. The package comes
from the NuGet sources this machine is configured with (the NuGet.Config files NuGet itself
reads: the repository's, the user's, the machine's), else from the public registry; the first
source that serves it is used. A package whose SHA-512 differs is refused and nothing is
unpacked. The SDK is never committed: it lives in the build tree (the folder given, by default
build/windows/webview2-sdk/VERSION), where CMake finds it through QUORVEL_WEBVIEW2_SDK_DIR.

Usage: fetch-webview2-sdk.py [DEST]. Exits 1, naming every source it tried and why it failed,
when the package cannot be had.
"""

import hashlib
import json
import os
import pathlib
import shutil
import sys
import tempfile
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
import zipfile

PACKAGE = "Microsoft.Web.WebView2"
PUBLIC_REGISTRY = "https://api.nuget.org/v3/index.json"
ROOT = pathlib.Path(__file__).resolve().parent.parent
TIMEOUT = 120  # seconds for one request


def pinned():
    values = {}
    for line in (ROOT / "cmake" / "webview2-sdk.txt").read_text().splitlines():
        if "=" in line and not line.startswith("#"):
            key, value = line.split("=", 1)
            values[key.strip()] = value.strip()
    return values["version"], values["sha512"].lower()


def config_files():
    """The NuGet.Config files in the order NuGet applies them: machine-wide first, the
    repository's last, so that a closer file's <clear/> drops what the farther ones named."""
    files = []
    for folder in ("/etc/xdg/NuGet", "/etc/nuget", "/etc/opt/NuGet/Config"):
        files += sorted(pathlib.Path(folder).glob("*.config")) + sorted(pathlib.Path(folder).glob("*.Config"))
    home = pathlib.Path(os.environ.get("HOME", "~")).expanduser()
    files.append(home / ".nuget" / "NuGet" / "NuGet.Config")
    for name in ("nuget.config", "NuGet.Config", "NuGet.config"):
        files.append(ROOT / name)
    seen, result = set(), []
    for f in files:
        if f.is_file() and f.resolve() not in seen:
            seen.add(f.resolve())
            result.append(f)
    return result


def configured_sources():
    """(name, location) of every enabled package source, or the public registry when no
    NuGet.Config names any."""
    files = config_files()
    sources, disabled = {}, set()
    for f in files:
        try:
            root = ET.parse(f).getroot()
        except ET.ParseError as e:
            sys.exit(f"fetch-webview2-sdk: {f} is not readable XML: {e}")
        section = root.find("packageSources")
        if section is not None:
            for item in section:
                if item.tag == "clear":
                    sources.clear()
                elif item.tag == "add" and item.get("key") and item.get("value"):
                    value = item.get("value")
                    if not urllib.parse.urlparse(value).scheme.startswith("http"):
                        value = str((f.parent / value).resolve())
                    sources[item.get("key")] = value
        for item in root.findall("disabledPackageSources/add"):
            if (item.get("value") or "").lower() == "true":
                disabled.add(item.get("key"))
    enabled = [(k, v) for k, v in sources.items() if k not in disabled]
    if not files:
        return [("nuget.org", PUBLIC_REGISTRY)], "the public registry (no NuGet.Config found)"
    return enabled, "the sources of " + ", ".join(str(f) for f in files)


def get(url):
    with urllib.request.urlopen(url, timeout=TIMEOUT) as response:
        return response.read()


def fetch_from(location, version):
    """The package's bytes from one source; raises OSError or ValueError saying why not."""
    pid, ver = PACKAGE.lower(), version.lower()
    if not location.startswith(("http://", "https://")):
        folder = pathlib.Path(location)
        for candidate in (folder / f"{pid}.{ver}.nupkg", folder / pid / ver / f"{pid}.{ver}.nupkg",
                          folder / f"{PACKAGE}.{version}.nupkg"):
            if candidate.is_file():
                return candidate.read_bytes()
        raise OSError(f"no {PACKAGE} {version} in the folder {folder}")
    if location.rstrip("/").endswith(".json"):
        index = json.loads(get(location))
        bases = [r["@id"] for r in index.get("resources", []) if r.get("@type", "").startswith("PackageBaseAddress/")]
        if not bases:
            raise ValueError("its service index names no package base address")
        base = bases[0] if bases[0].endswith("/") else bases[0] + "/"
        return get(f"{base}{pid}/{ver}/{pid}.{ver}.nupkg")
    # A NuGet V2 feed.
    return get(f"{location.rstrip('/')}/package/{PACKAGE}/{version}")


def unpack(data, dest, digest):
    dest.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=dest.parent) as tmp:
        nupkg = pathlib.Path(tmp) / "package.nupkg"
        nupkg.write_bytes(data)
        with zipfile.ZipFile(nupkg) as z:
            for member in z.namelist():
                # Only the C++ SDK and its notices: headers, loaders, licence.
                if member.startswith("build/native/") or member in ("LICENSE.txt", "NOTICE.txt"):
                    z.extract(member, pathlib.Path(tmp) / "sdk")
        (pathlib.Path(tmp) / "sdk" / ".sha512").write_text(digest + "\n")
        if dest.exists():
            shutil.rmtree(dest)
        os.replace(pathlib.Path(tmp) / "sdk", dest)


def main():
    version, expected = pinned()
    dest = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "windows" / "webview2-sdk" / version
    stamp = dest / ".sha512"
    if stamp.is_file() and stamp.read_text().strip() == expected and (dest / "build/native/include/WebView2.h").is_file():
        print(f"fetch-webview2-sdk: {PACKAGE} {version} is in {dest}")
        return
    sources, origin = configured_sources()
    if not sources:
        sys.exit(f"fetch-webview2-sdk: cannot fetch {PACKAGE} {version}: {origin} enable no package source")
    failures = []
    for name, location in sources:
        try:
            data = fetch_from(location, version)
        except (OSError, ValueError, urllib.error.URLError) as e:
            failures.append(f"  {name} ({location}): {getattr(e, 'reason', None) or e}")
            continue
        digest = hashlib.sha512(data).hexdigest()
        if digest != expected:
            sys.exit(f"fetch-webview2-sdk: {PACKAGE} {version} from {name} ({location}) has the SHA-512\n"
                     f"  {digest}\nnot the one kept in cmake/webview2-sdk.txt:\n  {expected}\nNothing was unpacked.")
        unpack(data, dest, digest)
        print(f"fetch-webview2-sdk: {PACKAGE} {version} from {name} ({location}), SHA-512 checked, in {dest}")
        return
    sys.exit(f"fetch-webview2-sdk: cannot fetch {PACKAGE} {version} from {origin}; tried:\n" + "\n".join(failures))


if __name__ == "__main__":
    main()
