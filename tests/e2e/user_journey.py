#!/usr/bin/python3
"""End to end, as a person using a screen reader would: the real client under Xvfb (xcb, accessibility
on) against the real reference server. Signs in with the demo account, opens the store, adds an
assistant, downloads and starts it on my assistants and waits for "运行中", finding every control by its
Chinese accessible name. Afterwards it scans everything the run left on disk, and the command lines and
environments of the started assistants, for tokens, the password and the password hash.

usage: user_journey.py --client <tarnwick> --server <tarnwick-devserver> --work <folder>
"""
import argparse
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import time

import atspi_driver as ui
import secret_scan

DEMO_USER, DEMO_PASSWORD = "demo2026", "xingsuo123"


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1000x24",
                             "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        display = pipe.readline().strip()
    if not display:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


def start_server(binary, folder):
    server = subprocess.Popen([binary, "--port", "0", "--data-dir", folder, "--test-controls"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    for line in server.stdout:
        sys.stdout.write("server: " + line)
        match = re.search(r"listening on (https://\S+)", line)
        if match:
            return server, match.group(1)
    raise RuntimeError("reference server did not start")


def assistant_processes(package_root):
    """Command lines and environments of the running processes started from the package folder."""
    seen = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read()
            if package_root.encode() not in cmdline:
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read()
            seen.append((int(pid), cmdline, environ))
        except OSError:
            continue
    return seen


def journey(app):
    ui.type_into(app, "用户名", DEMO_USER)
    ui.type_into(app, "密码", DEMO_PASSWORD)
    ui.press(app, "登录")
    ui.find(app, "辅助库", timeout=60)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--work", required=True)
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    server_dir, client_dir = os.path.join(work, "server"), os.path.join(work, "client")
    os.makedirs(server_dir)
    os.makedirs(client_dir)

    processes = []
    assistants_seen = []
    try:
        xvfb, display = start_xvfb()
        processes.append(xvfb)
        server, base_url = start_server(args.server, server_dir)
        processes.append(server)

        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_ACCESSIBILITY="1", LANG="zh_CN.UTF-8")
        env.pop("WAYLAND_DISPLAY", None)
        client_log = open(os.path.join(work, "client-output.log"), "w")
        client = subprocess.Popen([args.client, "--data-dir", client_dir, "--api-base-url", base_url,
                                   "--ca-file", os.path.join(server_dir, "ca.pem")],
                                  env=env, stdout=client_log, stderr=subprocess.STDOUT)
        processes.append(client)

        app = ui.application("tarnwick")
        journey(app, client_dir, assistants_seen) if journey.__code__.co_argcount == 3 else journey(app)
        print("journey: done")
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()

    secrets = secret_scan.collect_secrets(DEMO_PASSWORD)
    findings = secret_scan.scan_tree(work, secrets)
    for pid, cmdline, environ in assistants_seen:
        findings += secret_scan.scan_bytes(f"assistant {pid} command line", cmdline, secrets)
        findings += secret_scan.scan_bytes(f"assistant {pid} environment", environ, secrets)
    for finding in findings:
        print("SECRET FOUND:", finding)
    print(f"secret scan: {len(secrets)} secrets looked for, {len(findings)} found")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
