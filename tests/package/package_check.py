#!/usr/bin/env python3
"""Checks a built Debian package of the program: lintian finds no error and no warning that
the package does not override with a reason, the desktop entry and the AppStream metadata
validate and are translated into every complete language (po/COMPLETE), the package holds
exactly the files the installed program needs, and its Depends name exactly the packages
whose libraries the binaries load.

Usage: package_check.py DEB
"""
import configparser
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

ICON_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
PO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "po")
# The keys of a desktop entry and the elements of AppStream metadata that are shown to people.
ENTRY_TEXTS = ("Name", "GenericName", "Comment", "Keywords")
METAINFO_TEXTS = ("name", "summary", "p", "li", "developer_name", "caption")
XML_LANG = "{http://www.w3.org/XML/1998/namespace}lang"
failures = []


def languages(listing):
    """The languages po/LINGUAS (each with its catalogue) or po/COMPLETE (each complete) lists."""
    with open(os.path.join(PO, listing)) as f:
        return [word for line in f if not line.startswith("#") for word in line.split()]


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(*command, check=True):
    done = subprocess.run(command, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done


def lint(deb):
    # Overrides shipped in the package are honoured; what is left fails the check.
    done = run("lintian", "--allow-root", "--fail-on", "error,warning", "--display-level", ">=warning", deb,
               check=False)
    print(done.stdout.strip() or "lintian: no error, no warning")
    if done.returncode != 0:
        fail(f"lintian reports errors or warnings (exit {done.returncode}):\n{done.stdout}{done.stderr}")


def desktop_entry(root):
    entries = [f for f in os.listdir(f"{root}/usr/share/applications") if f.endswith(".desktop")]
    if len(entries) != 1:
        fail(f"expected one desktop entry, found {entries}")
        return None, None
    path = f"{root}/usr/share/applications/{entries[0]}"
    done = run("desktop-file-validate", path, check=False)
    if done.returncode != 0 or done.stdout.strip():
        fail(f"desktop-file-validate {entries[0]}:\n{done.stdout}{done.stderr}")
    parser = configparser.RawConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return entries[0], parser["Desktop Entry"]


def metainfo(root, entry_name, entry):
    folder = f"{root}/usr/share/metainfo"
    files = os.listdir(folder) if os.path.isdir(folder) else []
    if len(files) != 1:
        fail(f"expected one AppStream file, found {files}")
        return None
    done = run("appstreamcli", "validate", "--no-net", "--explain", f"{folder}/{files[0]}", check=False)
    if done.returncode != 0:
        fail(f"appstreamcli validate {files[0]}:\n{done.stdout}{done.stderr}")
    text = open(f"{folder}/{files[0]}", encoding="utf-8").read()
    launchable = re.search(r'<launchable type="desktop-id">([^<]+)</launchable>', text)
    if not launchable or launchable.group(1) != entry_name:
        fail(f"the metadata launches {launchable and launchable.group(1)}, the package's entry is {entry_name}")
    # The program opens links of its scheme: the entry passes them on and declares the scheme,
    # and the metadata tells software centres the same.
    schemes = [t for t in (entry or {}).get("MimeType", "").split(";") if t.startswith("x-scheme-handler/")]
    if not schemes or "%u" not in (entry or {}).get("Exec", "").split():
        fail(f"the entry declares no scheme handler or passes no link: {dict(entry or {})}")
    provided = re.findall(r"<mediatype>([^<]+)</mediatype>", text)
    if sorted(provided) != sorted(schemes):
        fail(f"the metadata provides {provided}, the entry handles {schemes}")
    return files[0]


def translated(entry, metainfo_path):
    """The entry and the metadata show each of their texts in every complete language."""
    for language in languages("COMPLETE"):
        for key in ENTRY_TEXTS:
            if key in (entry or {}) and not entry.get(f"{key}[{language}]"):
                fail(f"the desktop entry has no {key}[{language}]")
        if not metainfo_path:
            continue
        # msgfmt puts each translation right after its English element, in the same parent.
        for parent in ElementTree.parse(metainfo_path).iter():
            for tag in METAINFO_TEXTS:
                english = [e for e in parent.findall(tag) if XML_LANG not in e.attrib]
                local = [e for e in parent.findall(tag) if e.get(XML_LANG) == language]
                if len(local) != len(english):
                    fail(f"the metadata's <{parent.tag}> has {len(english)} <{tag}> in English, "
                         f"{len(local)} in {language}")


def extension_dir(root, program):
    """The folder the program looks in for its web process extension, as built into it."""
    data = open(f"{root}/usr/bin/{program}", "rb").read()
    found = set(re.findall(rb"(?:\.\./)+[A-Za-z0-9_./-]*?quorvel/web-extensions", data))
    if len(found) != 1:
        fail(f"cannot tell where {program} looks for its extension: {found}")
        return None
    return os.path.normpath(f"usr/bin/{found.pop().decode()}")


def expected_files(root, entry_name, entry, metainfo_name):
    program = entry.get("Exec", "").split()[0] if entry else "quorvel"
    icon = entry.get("Icon", "") if entry else ""
    want = {
        f"usr/bin/{program}",
        f"usr/share/man/man1/{program}.1.gz",
        f"usr/share/doc/quorvel/copyright",
        f"usr/share/doc/quorvel/changelog.gz",
        f"usr/share/icons/hicolor/scalable/apps/{icon}.svg",
    }
    want |= {f"usr/share/icons/hicolor/{s}x{s}/apps/{icon}.png" for s in ICON_SIZES}
    if entry_name:
        want.add(f"usr/share/applications/{entry_name}")
    if metainfo_name:
        want.add(f"usr/share/metainfo/{metainfo_name}")
    extensions = extension_dir(root, program)
    if extensions:
        want.add(f"{extensions}/libquorvel-page-host.so")
    if os.path.isdir(f"{root}/usr/share/lintian/overrides"):
        want.add("usr/share/lintian/overrides/quorvel")
    want |= {f"usr/share/locale/{language}/LC_MESSAGES/quorvel.mo" for language in languages("LINGUAS")}
    return want


def check_files(deb, root, want):
    listing = run("dpkg-deb", "--contents", deb).stdout.splitlines()
    have = {line.split()[-1].lstrip("./") for line in listing if not line.startswith("d")}
    for path in sorted(want - have):
        fail(f"the program needs {path}, the package lacks it")
    for path in sorted(have - want):
        fail(f"the package holds {path}, which the program does not need")
    for size in ICON_SIZES:
        png = f"{root}/usr/share/icons/hicolor/{size}x{size}/apps"
        for name in os.listdir(png) if os.path.isdir(png) else []:
            # A PNG file's header chunk holds its width and height right after the signature.
            head = open(f"{png}/{name}", "rb").read(24)
            width, height = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
            if not head.startswith(b"\x89PNG") or (width, height) != (size, size):
                fail(f"{png}/{name} is not a {size}x{size} PNG image ({width}x{height})")
    for path in want & have:
        if path.endswith(".so"):
            symbols = run("nm", "-D", "--defined-only", f"{root}/{path}").stdout
            if not re.search(r" webkit_web_process_extension_initialize(_with_user_data)?$", symbols, re.M):
                fail(f"{path} does not export the web process extension's entry point")


def owner_of(library):
    """The package on this machine that holds the library the dynamic linker finds by that name,
    for the machine's own architecture (its multiarch folder)."""
    multiarch = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").stdout.strip()
    for line in run("ldconfig", "-p").stdout.splitlines():
        m = re.match(rf"\s+{re.escape(library)} \(libc6[^)]*\) => (\S+)", line)
        if m and f"/{multiarch}/" in m.group(1):
            path = os.path.realpath(m.group(1))
            for candidate in (path, m.group(1), "/usr" + m.group(1)):
                done = run("dpkg", "-S", candidate, check=False)
                if done.returncode == 0:
                    return done.stdout.split(":")[0]
    fail(f"no package here holds {library}")
    return None


def check_depends(deb, root, want):
    depends = run("dpkg-deb", "--field", deb, "Depends").stdout.strip()
    named = {re.split(r"[ (]", item.strip())[0] for item in depends.split(",") if item.strip()}
    needed = set()
    for path in want:
        if (path.startswith("usr/bin/") or path.endswith(".so")) and os.path.isfile(f"{root}/{path}"):
            dynamic = run("readelf", "-d", f"{root}/{path}").stdout
            needed |= set(re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic))
    owners = {owner_of(lib) for lib in sorted(needed)} - {None}
    print(f"Depends: {depends}")
    for package in sorted(owners - named):
        fail(f"the binaries load a library of {package}, which Depends does not name")
    for package in sorted(named - owners):
        fail(f"Depends names {package}, whose libraries no binary loads")


def check_version(deb):
    """A package depends on the libraries of the Debian release it was built on: its version
    names that release (this machine's), before a test build's ~test."""
    version = run("dpkg-deb", "--field", deb, "Version").stdout.strip()
    with open("/etc/os-release") as f:
        release = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line).get("VERSION_ID", "").strip('"')
    if not re.fullmatch(rf"[0-9.]+~deb{re.escape(release)}u1(~test)?", version):
        fail(f"the version {version} does not name this machine's Debian release {release} (~deb{release}u1)")


def main():
    deb = sys.argv[1]
    with tempfile.TemporaryDirectory() as root:
        run("dpkg-deb", "--extract", deb, root)
        lint(deb)
        check_version(deb)
        entry_name, entry = desktop_entry(root)
        metainfo_name = metainfo(root, entry_name, entry)
        translated(entry, metainfo_name and f"{root}/usr/share/metainfo/{metainfo_name}")
        want = expected_files(root, entry_name, entry, metainfo_name)
        check_files(deb, root, want)
        check_depends(deb, root, want)
    if failures:
        print(f"{len(failures)} problem(s) with {deb}")
        return 1
    print(f"{os.path.basename(deb)}: lintian, desktop entry, AppStream metadata, files and Depends all good")
    return 0


if __name__ == "__main__":
    sys.exit(main())
