"""The surroundings of an end-to-end run, shared by the test files beside this one.

`run_suite()` takes the test host program from argument 1, starts an X server of its own,
gives the run its own XDG_RUNTIME_DIR, HOME and XDG folders in a temporary folder, hands
them to the helpers of webview_e2e_test (Host, PageServer, Reports, page) and runs the
unittest cases of the calling module. Everything is removed afterwards.
"""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webview_e2e_test as base  # noqa: E402  (helpers: Host, PageServer, Reports, page, REPORT_JS)


def run_suite(doc, extra_env=None):
    if len(sys.argv) < 2:
        sys.exit(doc)
    base.HOST_BIN = os.path.abspath(sys.argv.pop(1))
    base.TMP = tempfile.mkdtemp(prefix="quorvel-e2e-")
    xvfb = None
    ok = False
    try:
        env = base.isolated_env(base.TMP)
        env.update(extra_env or {})
        xvfb, env["DISPLAY"] = base.start_xvfb()
        base.ENV = env
        program = unittest.main(module="__main__", exit=False, verbosity=2)
        ok = program.result.wasSuccessful()
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
        # QUORVEL_E2E_KEEP=1 keeps the folder (the hosts' logs are there) for a look afterwards.
        if os.environ.get("QUORVEL_E2E_KEEP") == "1":
            print("kept", base.TMP, file=sys.stderr)
        else:
            shutil.rmtree(base.TMP, ignore_errors=True)
    sys.exit(0 if ok else 1)
