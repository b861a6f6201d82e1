"""The surroundings of an end-to-end run, shared by the test files beside this one.

`run_suite()` takes the test host program from argument 1, starts an X server of its own,
gives the run its own XDG_RUNTIME_DIR, HOME and XDG folders in a temporary folder, hands
them to the helpers of webview_e2e_test (Host, PageServer, Reports, page) and runs the
unittest cases of the calling module. Everything is removed afterwards.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webview_e2e_test as base  # noqa: E402  (helpers: Host, PageServer, Reports, page, REPORT_JS)


def _start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = f.readline().strip()
    if not display:
        xvfb.kill()
        sys.exit("Xvfb did not start")
    return xvfb, ":" + display


def run_suite(doc, extra_env=None):
    if len(sys.argv) < 2:
        sys.exit(doc)
    base.HOST_BIN = os.path.abspath(sys.argv.pop(1))
    base.TMP = tempfile.mkdtemp(prefix="quorvel-e2e-")
    xvfb = None
    ok = False
    try:
        runtime = os.path.join(base.TMP, "run")
        os.mkdir(runtime, 0o700)
        home = os.path.join(base.TMP, "home")
        os.mkdir(home)
        env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        env.update({
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            # GTK and fontconfig keep some memory until exit on purpose.
            "ASAN_OPTIONS": (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"),
            "UBSAN_OPTIONS": (env.get("UBSAN_OPTIONS", "") + ":print_stacktrace=1:suppressions=" +
                              os.path.join(os.path.dirname(os.path.abspath(__file__)), "ubsan.supp")).lstrip(":"),
        })
        env.update(extra_env or {})
        xvfb, env["DISPLAY"] = _start_xvfb()
        base.ENV = env
        program = unittest.main(module="__main__", exit=False, verbosity=2)
        ok = program.result.wasSuccessful()
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(base.TMP, ignore_errors=True)
    sys.exit(0 if ok else 1)
