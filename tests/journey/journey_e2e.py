#!/usr/bin/env python3
"""A person's sessions with the real client, driven only as a person drives it: pointer clicks at the
places controls have on the screen (scrolled into view with the wheel first), keys and typed text,
drop-downs opened and an item clicked. Controls are found through the accessibility tree by their
Chinese accessible names, as a screen reader finds them; on every screen, every control that can be used
has one. The reference server's test controls give what a person would read elsewhere (the captcha's
answer, the code sent to the phone).

The flows run in order from one table; each builds on the state the previous ones left. Meanwhile a
second process reads the card grids as a screen reader does (child count, then each child by index)
while the lists reload, and the journey fails when the client ends by a signal.

Run inside a D-Bus session of its own (dbus-run-session): it starts its X server, accessibility bus and
keyring there, the reference server and the client, and ends them all, started assistants included.
Usage: journey_e2e.py --client PATH --server PATH [--step-timeout SECONDS]"""
import argparse
import importlib.util
import json
import os
import re
import shutil
import signal
import ssl
import sys
import time
import traceback
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "atspi"))
import atspi_tree as at  # noqa: E402

ASSISTANT = "无垠方庭·副本连刷助手"
SEARCH = "搜索辅助名称、功能描述、标签、创作者等..."
USER, PASSWORD = "demo2026", "xingsuo123"
# The account whose password is reset by phone.
PHONE, NEW_PASSWORD = "13800138001", "member456"
CAPTCHA = "请输入4位验证码"
# Controls a keyboard or screen-reader user acts on; each must say what it is.
CONTROL_ROLES = ("push button", "toggle button", "check box", "radio button", "combo box", "text", "entry",
                 "password text", "spin button", "slider", "menu item", "page tab", "link")


def log(message):
    print("journey: " + message, flush=True)


class ClientEnded(AssertionError):
    pass


class Session:
    """The running pieces: the desktop, the reference server (with its test controls) and the client."""

    def __init__(self, desktop, server, work, client, step):
        self.desktop, self.work, self.client_path, self.step = desktop, work, client, step
        self.url, self.ca = start_server(desktop, server, os.path.join(work, "server"), step)
        self.context = ssl.create_default_context(cafile=self.ca)
        self.client = None
        self.walker = None

    def api(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.url + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self.context, timeout=20) as reply:
            return json.loads(reply.read().decode()).get("data")

    def start_client(self):
        self.client = self.desktop.spawn(
            [self.client_path, "--data-dir", os.path.join(self.work, "client"), "--api-base-url", self.url,
             "--ca-file", self.ca], stdout=None,
            extra_env={"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        self.desktop.groups.remove(self.client)
        self.walker = self.desktop.spawn([sys.executable, os.path.abspath(__file__), "--walker"], stdout=None)

    def forget_client(self):
        """After the client quit: the walker goes with it."""
        if self.walker is not None:
            self.walker.wait(self.step)
            self.desktop.groups.remove(self.walker)
            if self.walker.returncode != 0:
                raise AssertionError("the screen-reader walker failed (%d)" % self.walker.returncode)
            self.walker = None
        self.client = None
        at.wait_for("the client gone from the accessibility bus", lambda: client_app() is None, self.step)

    def check_exit(self):
        code = self.client.returncode
        if code is not None and code < 0:
            raise ClientEnded("the client ended by signal %d (%s)" % (-code, signal.Signals(-code).name))
        if code:
            raise ClientEnded("the client exited with %d" % code)

    def check_alive(self):
        if self.client is None:
            return
        if self.client.poll() is not None:
            self.check_exit()
            raise ClientEnded("the client quit")
        if self.walker is not None and self.walker.poll() not in (None, 0):
            raise AssertionError("the screen-reader walker failed (%d)" % self.walker.returncode)


def start_server(desktop, server, folder, timeout):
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


def client_app():
    for app in at.applications():
        try:
            if app.name == "tarnwick":
                return app
        except Exception:
            continue
    return None


# A card is a group of controls (never a "frame", the role of a top-level window).
CARD_ROLES = ("panel", "grouping")


def card(name):
    """The assistant card of this name: a group named by its assistant."""
    root = client_app()
    if root is None:
        return None
    for node in at.walk(root):
        try:
            if node.name == name and node.getRoleName() in CARD_ROLES:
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


def field(s, name):
    return at.wait_node(s.step, roles=at.TEXT_ROLES, name=name, within=client_app)


def type_in(s, name, value, secret=False):
    at.type_into(field(s, name), value, s.step, secret=secret)


def click(s, name, within=None, roles=at.BUTTON_ROLES):
    return at.wait_and_click(s.step, name, within=within or client_app, roles=roles)


def gone(s, what, probe):
    at.wait_for(what, lambda: not probe(), s.step)


def dialog_starting(s, prefix):
    def probe():
        for node in at.walk(client_app()):
            try:
                if node.getRoleName() == "dialog" and node.name.startswith(prefix):
                    return node
            except Exception:
                continue
        return None
    return at.wait_for("a dialog %r…" % prefix, probe, s.step)


def label_starting(s, prefix, timeout=None):
    def probe():
        for node in at.walk(client_app()):
            try:
                if node.getRoleName() == "label" and node.name.startswith(prefix):
                    return node
            except Exception:
                continue
        return None
    return at.wait_for("a label starting with %r" % prefix, probe, timeout or s.step)


def search_for(s, text):
    """Clicks into the page's search field and types the text (Chinese as Unicode key symbols)."""
    at.type_into(field(s, SEARCH), text, s.step)


def signed_in(s):
    return at.wait_node(s.step, roles=at.BUTTON_ROLES, name="辅助库", within=client_app)


# ---- the flows -------------------------------------------------------------------------------------

def flow_update_dialog(s):
    """An optional client update published before start-up is offered over the sign-in page."""
    offer = dialog_starting(s, "发现新版本")
    field(s, "用户名")
    check_names("the update dialog")
    click(s, "跳过此版本", within=lambda: offer)
    gone(s, "the update dialog", lambda: at.find(client_app(), roles=at.BUTTON_ROLES, name="跳过此版本"))


def flow_password_reset(s):
    """By phone, so the captcha the person typed travels with the request."""
    click(s, "忘记密码？")
    before = set(s.api("GET", "/__test__/captchas"))
    click(s, "通过手机号找回")
    captchas = at.wait_for("the captcha shown", lambda: {k: v for k, v in s.api("GET", "/__test__/captchas").items()
                                                        if k not in before}, s.step)
    type_in(s, "手机号", PHONE)
    type_in(s, CAPTCHA, list(captchas.values())[-1])
    click(s, "发送验证码")
    target = urllib.parse.quote("+86" + PHONE)
    code = at.wait_for("the code sent to " + PHONE,
                       lambda: (s.api("GET", "/__test__/codes/last?target=" + target) or {}).get("code"), s.step)
    type_in(s, "验证码", code)
    click(s, "验证")
    type_in(s, "新密码", NEW_PASSWORD, secret=True)
    type_in(s, "确认新密码", NEW_PASSWORD, secret=True)
    click(s, "重置密码")
    label_starting(s, "密码重置成功")
    gone(s, "the password reset dialog", lambda: at.find(client_app(), roles=at.BUTTON_ROLES, name="重置密码"))


def flow_sign_in(s):
    """Remembered and automatic sign-in: the next start signs in by itself."""
    type_in(s, "用户名", USER)
    type_in(s, "密码", PASSWORD, secret=True)
    for box in ("记住密码", "自动登录"):
        node = at.wait_node(s.step, role="check box", name=box, within=client_app)
        if not at.checked(node):
            at.click(node, s.step)
        at.wait_for(box + " ticked", lambda: at.checked(node), s.step)
    click(s, "登录")
    signed_in(s)
    log("signed in; quitting through the close button")
    quit_client(s)
    s.start_client()
    signed_in(s)
    log("signed in by itself")


def flow_store(s):
    click(s, "辅助库")
    search_for(s, "副本")
    at.wait_for("the store card of " + ASSISTANT, lambda: card(ASSISTANT), s.step)
    at.choose(s.step, "标签", "副本助手", within=client_app)
    at.choose(s.step, "排序", "价格", within=client_app)
    click(s, "切换排序方向")
    at.wait_for("the store card of " + ASSISTANT, lambda: card(ASSISTANT), s.step)
    check_names("the store")


def dialog_with(s, button):
    """The dialog that offers this button."""
    def probe():
        for node in at.walk(client_app()):
            try:
                if node.getRoleName() == "dialog" and at.find(node, roles=at.BUTTON_ROLES, name=button):
                    return node
            except Exception:
                continue
        return None
    return at.wait_for("a dialog offering %r" % button, probe, s.step)


def quit_client(s):
    """Closes the main window and chooses to quit in the dialog that asks."""
    click(s, "关闭")
    click(s, "直接退出", within=lambda: dialog_with(s, "直接退出"))
    at.wait_for("the client to quit", lambda: s.client.poll() is not None, s.step)
    s.check_exit()
    s.forget_client()


FLOWS = [
    ("the update dialog at start-up over the sign-in page", flow_update_dialog),
    ("password reset", flow_password_reset),
    ("sign-in with remember and automatic sign-in", flow_sign_in),
    ("store search, tag and sort", flow_store),
]


def journey(s, only=None):
    s.api("POST", "/__test__/client-update", {"version": "9.9.9", "version_code": 999999, "force": False})
    s.start_client()
    for title, flow in FLOWS:
        if only and not any(word in title for word in only):
            continue
        log("flow: " + title)
        started = time.monotonic()
        try:
            flow(s)
        finally:
            s.check_alive()
        log("done in %.1f s: %s" % (time.monotonic() - started, title))


def walk_grids():
    """A screen reader beside the journey: reads every card grid's child count and then each child by
    index, again and again, while the lists reload under it. Ends when the client has gone."""
    seen = False
    while True:
        app = client_app()
        if app is None:
            if seen:
                return 0
            time.sleep(0.5)
            continue
        seen = True
        for node in at.walk(app):
            try:
                if node.getRoleName() != "filler" or node.childCount < 1:
                    continue
                count = node.childCount
                for index in range(count + 1):
                    child = node.getChildAtIndex(index)
                    if child is not None:
                        for card_index in range(child.childCount):
                            child.getChildAtIndex(card_index)
            except Exception:
                continue
        time.sleep(0.05)


def missing_tools():
    missing = [tool for tool in ("Xvfb", "gnome-keyring-daemon", "dbus-send") if shutil.which(tool) is None]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi2-core")
    if importlib.util.find_spec("pyatspi") is None:
        missing.append("python3-pyatspi")
    return missing


def main():
    if "--walker" in sys.argv:
        return walk_grids()
    missing = missing_tools()
    if missing:
        print("skipped: not installed: " + ", ".join(missing), flush=True)
        return 77
    parser = argparse.ArgumentParser()
    parser.add_argument("--client", required=True)
    parser.add_argument("--server", required=True)
    parser.add_argument("--step-timeout", type=float, default=60)
    parser.add_argument("--only", nargs="*", help="run only the flows whose titles hold one of these words")
    args = parser.parse_args()

    # A time-out's SIGTERM still ends everything started below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    work = at.scratch_folder("tarnwick-journey-")
    desktop = at.Desktop(work)
    session = None
    try:
        desktop.start(args.step_timeout)
        session = Session(desktop, args.server, work, args.client, args.step_timeout)
        log("reference server at " + session.url)
        journey(session, args.only)
        return 0
    except Exception:
        traceback.print_exc()
        app = client_app()
        if app is not None:
            sys.stderr.write("The client's accessibility tree at the failure:\n")
            at.dump(app, sys.stderr)
        return 1
    finally:
        if session is not None and session.client is not None:
            at._end_group(session.client)
            code = session.client.returncode
            if code is not None and code < 0 and code != -signal.SIGTERM:
                print("journey: the client ended by signal %d" % -code, flush=True)
        ended = at.end_processes_below(work)
        if ended:
            log("ended started assistants: %s" % ended)
        desktop.stop()
        at.remove_folder(work)


if __name__ == "__main__":
    sys.exit(main())
