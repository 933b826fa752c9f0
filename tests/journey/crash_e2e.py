#!/usr/bin/env python3
"""A crash of the real client and the next start: `tarnwick --crash-test` ends by SIGSEGV and leaves a
report with the fault's fields; started again, the client offers the report once the user has signed in
(through the accessibility tree and the keyboard), shows what will be sent, and sends it; the reference
server then holds exactly that report as the log of a "运行异常" feedback.

Run inside a D-Bus session of its own (dbus-run-session).
Usage: crash_e2e.py --client PATH --server PATH [--step-timeout SECONDS]"""
import argparse
import glob
import json
import os
import re
import signal
import ssl
import subprocess
import sys
import traceback
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "atspi"))
import atspi_tree as at  # noqa: E402
from journey_e2e import client_app, log, missing_tools  # noqa: E402

TITLE = "星梭工坊上次意外退出"


def start_server(desktop, server, folder, timeout):
    """The reference server with its test controls, which show what it stored."""
    os.makedirs(folder)
    output = os.path.join(folder, "server.log")
    with open(output, "wb") as sink:
        desktop.spawn([server, "--host", "127.0.0.1", "--port", "0", "--data-dir", folder, "--test-controls"],
                      stdout=sink, stderr=sink)

    def listening():
        with open(output, encoding="utf-8", errors="replace") as text:
            match = re.search(r"listening on (https://\S+)", text.read())
        return match.group(1) if match else None
    url = at.wait_for("the reference server", listening, timeout)
    return url, os.path.join(folder, "ca.pem")


def field(report, key):
    match = re.search(r"^%s: (.*)$" % re.escape(key), report, re.M)
    if not match:
        raise AssertionError("no %r line in the report:\n%s" % (key, report))
    return match.group(1)


def build_id(path):
    out = subprocess.run(["readelf", "-n", path], stdout=subprocess.PIPE, check=True, text=True).stdout
    return re.search(r"Build ID: ([0-9a-f]+)", out).group(1)


def crash_once(desktop, client, data, url, ca, step):
    """Runs the client with --crash-test and checks the report it leaves."""
    version = subprocess.run([client, "--version"], stdout=subprocess.PIPE, text=True, check=True).stdout
    version = re.search(r"\) (\S+ \(\S+\))", version).group(1)
    process = desktop.spawn([client, "--data-dir", data, "--api-base-url", url, "--ca-file", ca,
                             "--crash-test"], extra_env={"QT_QPA_PLATFORM": "offscreen"})
    code = process.wait(step)
    if code != -signal.SIGSEGV:
        raise AssertionError("the client ended with %r, not by SIGSEGV" % code)
    crashes = os.path.join(data, "crashes")
    left = sorted(os.listdir(crashes))
    reports = [name for name in left if re.fullmatch(r"crash-\d+-%d\.txt" % process.pid, name)]
    if len(reports) != 1 or len(left) != 1:
        raise AssertionError("expected one finished report in crashes/, found %r" % left)
    with open(os.path.join(crashes, reports[0]), encoding="utf-8") as text:
        report = text.read()
    expected = {"format": "1", "version": version, "build-id": build_id(client), "signal": "11 SIGSEGV",
                "address": "0x0000000000000000", "thread": str(process.pid)}
    for key, value in expected.items():
        if field(report, key) != value:
            raise AssertionError("%s: %r, expected %r" % (key, field(report, key), value))
    real = os.path.realpath(client)
    module = re.search(r"^(0x[0-9a-f]+) (0x[0-9a-f]+) 0x[0-9a-f]+ ([0-9a-f]+) %s$" % re.escape(real), report,
                       re.M)
    if not module or module.group(3) != expected["build-id"]:
        raise AssertionError("the client is not among the report's modules with its build id")
    start, end = int(module.group(1), 16), int(module.group(2), 16)
    frames = [int(a, 16) for a in re.findall(r"\[(0x[0-9a-f]+)\]", report.split("\nmodules:\n")[0])]
    if not any(start <= a < end for a in frames):
        raise AssertionError("no frame of the backtrace lies in the client")
    log("--crash-test ended by SIGSEGV and left %s with its fields" % reports[0])
    return os.path.join(crashes, reports[0])


def test_control(url, ca, path):
    context = ssl.create_default_context(cafile=ca)
    with urllib.request.urlopen(url + path, context=context, timeout=20) as reply:
        return reply.read()


def send_on_next_start(desktop, client, data, url, ca, report, step):
    desktop.spawn([client, "--data-dir", data, "--api-base-url", url, "--ca-file", ca], stdout=None,
                  extra_env={"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
    user = at.wait_node(step, roles=at.TEXT_ROLES, name="用户名", within=client_app)
    password = at.wait_node(step, roles=at.TEXT_ROLES, name="密码", within=client_app)
    if at.find(client_app(), role="dialog", name=TITLE) is not None:
        raise AssertionError("the offer showed on the sign-in page, where nothing can be sent")
    at.focus(user, step)
    at.type_text(user, "demo2026", step)
    at.focus(password, step)
    at.type_text(password, "xingsuo123", step, secret=True)
    at.press_key(at.KEY_RETURN)
    log("signed in; waiting for the offer")

    dialog = at.wait_node(step, role="dialog", name=TITLE, within=client_app)
    at.wait_and_press(step, "发送报告", within=lambda: dialog)
    shown = at.text_of(at.wait_node(step, roles=at.TEXT_ROLES, name="报告内容", within=lambda: dialog))
    if "signal: 11 SIGSEGV" not in shown:
        raise AssertionError("the preview does not show the report:\n" + shown)
    if json.loads(test_control(url, ca, "/__test__/feedback"))["data"]:
        raise AssertionError("something was sent before it was confirmed")
    at.wait_and_press(step, "确认发送", within=lambda: dialog)
    log("confirmed; waiting for the server")

    def stored():
        reports = json.loads(test_control(url, ca, "/__test__/feedback"))["data"]
        return reports[0] if reports else None
    feedback = at.wait_for("the feedback on the server", stored, step)
    if feedback["issue_type"] != "runtime_error":
        raise AssertionError("issue type %r" % feedback["issue_type"])
    log_url = feedback["log_url"]
    sent = test_control(url, ca, log_url[log_url.index("/feedback-files/"):]).decode("utf-8")
    if sent.strip() != shown.strip():
        raise AssertionError("the server holds something else than what was shown:\n" + sent)
    at.wait_for("the report removed once sent", lambda: not os.path.exists(report), step)
    log("the server holds the report as shown, and it is gone from crashes/")


def main():
    missing = missing_tools()
    if missing:
        print("skipped: not installed: " + ", ".join(missing), flush=True)
        return 77
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--step-timeout", type=float, default=60)
    args = parser.parse_args()
    step = args.step_timeout

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    work = at.scratch_folder("tarnwick-crash-")
    desktop = at.Desktop(work)
    try:
        desktop.start(step)
        url, ca = start_server(desktop, args.server, os.path.join(work, "server"), step)
        data = os.path.join(work, "client")
        report = crash_once(desktop, args.client, data, url, ca, step)
        send_on_next_start(desktop, args.client, data, url, ca, report, step)
        return 0
    except Exception:
        traceback.print_exc()
        for path in glob.glob(os.path.join(work, "client", "crashes", "*")):
            sys.stderr.write("left in crashes/: %s\n" % path)
        app = client_app()
        if app is not None:
            sys.stderr.write("The client's accessibility tree at the failure:\n")
            at.dump(app, sys.stderr)
        return 1
    finally:
        desktop.stop()
        at.remove_folder(work)


if __name__ == "__main__":
    sys.exit(main())
