#!/usr/bin/env python3
"""A person's first session with the real client, driven only through the accessibility tree and the
keyboard: sign in with the demo account (Enter submits), open the store, add an assistant, open my
assistants, download and start it, and see it running. Every control is found by its Chinese accessible
name; on every screen, every control that can be used has one.

Run inside a D-Bus session of its own (dbus-run-session): it starts its X server, accessibility bus and
keyring there, the reference server and the client, and ends them all, started assistants included.
Usage: journey_e2e.py --client PATH --server PATH [--step-timeout SECONDS]"""
import argparse
import importlib.util
import os
import re
import shutil
import signal
import sys
import traceback

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "atspi"))
import atspi_tree as at  # noqa: E402

ASSISTANT = "无垠方庭·副本连刷助手"
SEARCH = "搜索辅助名称、功能描述、标签、创作者等..."
# Controls a keyboard or screen-reader user acts on; each must say what it is.
CONTROL_ROLES = ("push button", "toggle button", "check box", "radio button", "combo box", "text", "entry",
                 "password text", "spin button", "slider", "menu item", "page tab", "link")


def log(message):
    print("journey: " + message, flush=True)


def start_server(desktop, server, folder, timeout):
    os.makedirs(folder)
    output = os.path.join(folder, "server.log")
    with open(output, "wb") as sink:
        desktop.spawn([server, "--host", "127.0.0.1", "--port", "0", "--data-dir", folder], stdout=sink,
                      stderr=sink)

    def listening():
        with open(output, encoding="utf-8", errors="replace") as text:
            match = re.search(r"listening on (https://\S+)", text.read())
        return match.group(1) if match else None
    url = at.wait_for("the reference server", listening, timeout)
    return url, os.path.join(folder, "ca.pem")


def client_app():
    for app in at.applications():
        try:
            if app.name == "tarnwick":
                return app
        except Exception:
            continue
    return None


def card(name):
    """The assistant card of this name (its own accessible name), not the label inside it."""
    root = client_app()
    if root is None:
        return None
    for node in at.walk(root):
        try:
            if node.name == name and node.getRoleName() not in ("label", "static"):
                return node
        except Exception:
            continue
    return None


def unnamed_controls():
    root = client_app()
    missing = []
    for node in at.walk(root) if root is not None else []:
        try:
            role = node.getRoleName()
            if role in CONTROL_ROLES and not node.name.strip():
                parent = node.parent
                missing.append("%s in %s %r" % (role, parent.getRoleName(), parent.name))
        except Exception:
            continue
    return missing


def check_names(screen):
    missing = unnamed_controls()
    if missing:
        raise AssertionError("controls without an accessible name on %s: %s" % (screen, "; ".join(missing)))
    log("every control on %s has an accessible name" % screen)


def search_for(name, step):
    """Types the assistant's name into the page's search field (Chinese goes in as an input method
    would put it, through the field's editable text)."""
    field = at.wait_node(step, roles=at.TEXT_ROLES, name=SEARCH, within=client_app)
    at.focus(field, step)
    field.queryEditableText().setTextContents(name)
    at.wait_for("search text %r" % name, lambda: at.text_of(field) == name, step)


def running_on_card(name, step):
    """The card's "运行中". My assistants reloads its list once the package is in place, which clears
    the search and may scroll the card out of sight: then the name is searched for again."""
    def probe():
        found = card(name)
        if found is not None:
            return at.find(found, role="label", name="运行中")
        field = at.find(client_app(), roles=at.TEXT_ROLES, name=SEARCH)
        if field is not None and not at.text_of(field):
            search_for(name, step)
        return None
    return at.wait_for("运行中 on the card of " + name, probe, 3 * step)


def journey(step):
    log("waiting for the sign-in page")
    user = at.wait_node(step, roles=at.TEXT_ROLES, name="用户名", within=client_app)
    password = at.wait_node(step, roles=at.TEXT_ROLES, name="密码", within=client_app)
    check_names("the sign-in page")
    at.focus(user, step)
    at.type_text(user, "demo2026", step)
    at.press_key(at.KEY_TAB)
    at.wait_for("Tab from 用户名 to 密码", lambda: at.has_focus(password), step)
    at.type_text(password, "xingsuo123", step, secret=True)
    at.press_key(at.KEY_RETURN)
    log("typed the account, Tab to the password, signed in with Enter; opening the store")

    at.wait_and_press(step, "辅助库", within=client_app)
    search_for(ASSISTANT, step)
    at.wait_for("the store card of " + ASSISTANT, lambda: card(ASSISTANT), step)
    at.wait_node(step, role="combo box", name="排序", within=client_app)
    check_names("the store")
    at.wait_and_press(step, "添加到我的辅助", within=lambda: card(ASSISTANT))
    at.wait_node(step, roles=at.BUTTON_ROLES, name="查看我的辅助", within=lambda: card(ASSISTANT))
    log("added; opening my assistants")

    at.wait_and_press(step, "我的辅助", within=client_app)
    search_for(ASSISTANT, step)
    at.wait_for("my card of " + ASSISTANT, lambda: card(ASSISTANT), step)
    check_names("my assistants")
    at.wait_and_press(step, "重新下载", within=lambda: card(ASSISTANT))
    log("downloading; it starts when the download is verified")
    running_on_card(ASSISTANT, step)
    log("运行中")

    # A dialog keeps Tab among its own controls and closes with Esc.
    at.wait_and_press(step, "筛选", within=client_app)
    dialog = at.wait_node(step, role="dialog", name="筛选辅助", within=client_app)
    check_names("the filter dialog")
    for _ in range(8):
        at.press_key(at.KEY_TAB)
    at.wait_for("the focus inside the filter dialog after Tab", lambda: at.focused_below(dialog), step)
    at.press_key(at.KEY_ESCAPE)
    at.wait_for("the filter dialog closed by Esc",
                lambda: at.find(client_app(), role="dialog", name="筛选辅助") is None, step)
    log("the filter dialog kept the focus and closed with Esc")


def missing_tools():
    missing = [tool for tool in ("Xvfb", "gnome-keyring-daemon", "dbus-send") if shutil.which(tool) is None]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi2-core")
    if importlib.util.find_spec("pyatspi") is None:
        missing.append("python3-pyatspi")
    return missing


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

    # A time-out's SIGTERM still ends everything started below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    work = at.scratch_folder("tarnwick-journey-")
    desktop = at.Desktop(work)
    try:
        desktop.start(step)
        url, ca = start_server(desktop, args.server, os.path.join(work, "server"), step)
        log("reference server at " + url)
        desktop.spawn([args.client, "--data-dir", os.path.join(work, "client"), "--api-base-url", url,
                       "--ca-file", ca], stdout=None,
                      extra_env={"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        journey(step)
        return 0
    except Exception:
        traceback.print_exc()
        app = client_app()
        if app is not None:
            sys.stderr.write("The client's accessibility tree at the failure:\n")
            at.dump(app, sys.stderr)
        return 1
    finally:
        ended = at.end_processes_below(work)
        if ended:
            log("ended started assistants: %s" % ended)
        desktop.stop()
        at.remove_folder(work)


if __name__ == "__main__":
    sys.exit(main())
