#!/usr/bin/env python3
"""A person's sessions with the real client, driven only as a person drives it: pointer clicks at the
places controls have on the screen (scrolled into view with the wheel first), keys and typed text,
drop-downs opened and an item clicked. Controls are found through the accessibility tree by their
Chinese accessible names, as a screen reader finds them; on every screen, every control that can be used
has one. The reference server's test controls give what a person would read elsewhere (the captcha's
answer, the code sent to the phone) and do what happens elsewhere (a payment made with a phone); they also
show the outcome on the server's side (the user's list, the feedback received).

The flows run in order from one table; each builds on the state the previous ones left. Meanwhile a
second process reads every scroll area, the card grids among them, as a screen reader does (child count,
then each child by index) while pages and lists change, and the journey fails when the client ends by a
signal (printing the crash report it left).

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

ASSISTANT, ASSISTANT_ID = "无垠方庭·副本连刷助手", "atrium-dungeon"
# A bought assistant of the demo account whose time has run out: its card offers 购买.
EXPIRED = "南屿·副本连刷助手"
USER_ID = "u-demo2026"
PLAN, PLAN_FEN = "季卡", 7800
FEEDBACK_TYPE = ("ui_issue", "界面显示")
FEEDBACK_FREQUENCY = "偶尔"
FEEDBACK_TEXT = "卡片列表滚动时偶尔闪烁"
NEW_USER, NEW_USER_PASSWORD = "newbie2026", "fresh2026!"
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
        # The pictures folder, where file choosers open: the screenshot to attach is put there.
        self.pictures = os.path.join(work, "pictures")
        os.makedirs(self.pictures)
        with open(os.path.join(desktop.env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as dirs:
            dirs.write('XDG_PICTURES_DIR="%s"\n' % self.pictures)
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


def mine(s):
    """The assistant ids in the demo account's own list, as the server has it."""
    return s.api("GET", "/__test__/user-assistants/" + USER)


def my_card(s, name, timeout=None):
    """The card of this name on my assistants. When it is not in sight (the page reloads its list after
    a download or a delete, which may clear the search and scroll the card away; an earlier search may
    hide it), its name is searched for. With a time-out of 0 it looks once and may give None."""
    def probe():
        found = card(name)
        if found is None:
            search = at.find(client_app(), roles=at.TEXT_ROLES, name=SEARCH)
            if search is not None and at.text_of(search) != name:
                search_for(s, name)
        return found
    if timeout == 0:
        try:
            return probe()
        except Exception:
            return None
    return at.wait_for("my card of " + name, probe, timeout or s.step)


def on_my_assistants(s):
    """My assistants is shown (its filter button is on no other page)."""
    return at.wait_node(s.step, roles=at.BUTTON_ROLES, name="筛选", within=client_app)


def click_starting(s, prefix, within=None):
    """Clicks the enabled button whose name starts with `prefix`."""
    import pyatspi

    def probe():
        for node in at.walk((within or client_app)()):
            try:
                if (node.getRoleName() in at.BUTTON_ROLES and node.name.startswith(prefix)
                        and node.getState().contains(pyatspi.STATE_ENABLED)):
                    return node
            except Exception:
                continue
        return None
    return at.click(at.wait_for("an enabled button %r…" % prefix, probe, s.step), s.step)


def toast(s, prefix):
    """The short message shown at the bottom of the window: a label right below the window, looked for
    there only, so that it is seen within the seconds it shows."""
    def probe():
        for window in at.children(client_app()):
            for node in at.children(window):
                try:
                    if node.getRoleName() == "label" and node.name.startswith(prefix):
                        return node
                except Exception:
                    continue
        return None
    found = at.wait_for("the message %r…" % prefix, probe, s.step)
    log("shown: " + found.name)
    return found


def payment_ids(s):
    return {payment["id"] for payment in s.api("GET", "/__test__/payments")}


def settle_new_payment(s, before, wanted=lambda payment: True):
    """Pays, through the reference server's test controls, the demo account's payment that the client
    opened since `before` (as the person would with the phone that scans the code)."""
    def probe():
        fresh = [payment for payment in s.api("GET", "/__test__/payments")
                 if payment["id"] not in before and payment["user_id"] == USER_ID
                 and payment["status"] == "pending" and wanted(payment)]
        return fresh[-1] if fresh else None
    payment = at.wait_for("a new payment waiting on the server", probe, s.step)
    s.api("POST", "/__test__/payments/%s/paid" % payment["id"], {})
    return payment


def write_png(path, width=64, height=48):
    """A small picture, as a screenshot a person would attach."""
    import struct
    import zlib
    rows = b"".join(b"\x00" + b"".join(bytes((x * 4 % 256, y * 5 % 256, 0x80)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def add_screenshot(s):
    """添加 opens the file chooser in the pictures folder; the picture's name is typed into its file name
    field. (A typed path would make the chooser change folders as it goes and rewrite the field.)"""
    write_png(os.path.join(s.pictures, "screenshot.png"))
    click(s, "添加")
    chooser = at.wait_node(s.step, role="dialog", name="选择截图", within=client_app)
    name_field = at.wait_for("the chooser's file name field", lambda: at.focused_below(chooser), s.step)
    at.type_into(name_field, "screenshot.png", s.step)
    at.press_key(at.KEY_RETURN)
    gone(s, "the file chooser", lambda: at.find(client_app(), role="dialog", name="选择截图"))
    at.wait_node(s.step, roles=at.BUTTON_ROLES, name="移除截图 screenshot.png", within=client_app)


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


def flow_add(s):
    """The store card's own button puts the assistant in the user's list; the card then leads there."""
    click(s, "添加到我的辅助", within=lambda: card(ASSISTANT))
    at.wait_for(ASSISTANT + " in the user's list on the server", lambda: ASSISTANT_ID in mine(s), s.step)
    click(s, "查看我的辅助", within=lambda: card(ASSISTANT))
    on_my_assistants(s)
    my_card(s, ASSISTANT)
    check_names("my assistants")


def flow_download_start(s):
    """A package not yet on the disk downloads and then starts by itself; the assistant connects back."""
    click(s, "重新下载", within=lambda: my_card(s, ASSISTANT))
    log("downloading; it starts once the package is verified")
    at.wait_for("运行中 on the card of " + ASSISTANT,
                lambda: at.find(my_card(s, ASSISTANT, 0), role="label", name="运行中"), 3 * s.step)


def flow_delete(s):
    """Deleting a running assistant asks first, stops it and takes it off the user's list."""
    click(s, "删除", within=lambda: my_card(s, ASSISTANT))
    asked = dialog_starting(s, "删除辅助")
    label_starting(s, "辅助正在运行，删除将自动停止。确定删除「%s」？" % ASSISTANT)
    click(s, "删除", within=lambda: asked)
    at.wait_for(ASSISTANT + " gone from the user's list on the server", lambda: ASSISTANT_ID not in mine(s),
                s.step)
    gone(s, "the card of " + ASSISTANT, lambda: card(ASSISTANT))


def flow_membership(s):
    """The sidebar's 会员: a plan chosen, its QR code paid (settled through the test controls)."""
    click(s, "会员")
    before = payment_ids(s)
    click_starting(s, PLAN)
    paid = settle_new_payment(s, before, lambda payment: payment["amount_fen"] == PLAN_FEN)
    label_starting(s, "支付成功")
    check_names("the membership page")
    log("paid %s (%s)" % (paid["id"], paid["description"]))


def flow_single_purchase(s):
    """A bought assistant whose time ran out offers 购买 on its card: the purchase page, a duration, pay."""
    click(s, "我的辅助")
    on_my_assistants(s)
    my_card(s, EXPIRED)
    click(s, "购买", within=lambda: my_card(s, EXPIRED))
    click_starting(s, "30天")
    before = payment_ids(s)
    click(s, "立即购买")
    label_starting(s, "请使用微信扫一扫")
    check_names("the purchase page")
    settle_new_payment(s, before)
    toast(s, "购买成功，有效期已更新")
    at.wait_for("续费 on the card of " + EXPIRED,
                lambda: at.find(my_card(s, EXPIRED, 0), roles=at.BUTTON_ROLES, name="续费"), s.step)


def open_profile_menu(s):
    """The top bar's avatar opens the profile menu (a panel in the window)."""
    click(s, "个人中心")
    return at.wait_for("the profile menu",
                       lambda: at.find(client_app(), roles=at.BUTTON_ROLES, name="退出登录"), s.step).parent


def flow_profile(s):
    """The name in the profile menu leads to the profile page, which knows the membership just bought."""
    menu = open_profile_menu(s)
    click(s, USER, within=lambda: menu)
    at.wait_node(s.step, role="label", name="个人中心", within=client_app)
    label_starting(s, "🌟 会员")
    check_names("the profile page")


def flow_feedback(s):
    """帮助与反馈 on the profile page: a type, a description, a frequency and one screenshot, sent."""
    before = len(s.api("GET", "/__test__/feedback"))
    click(s, "帮助与反馈")
    at.choose(s.step, "问题类型", FEEDBACK_TYPE[1], within=client_app)
    type_in(s, "问题描述", FEEDBACK_TEXT)
    click(s, FEEDBACK_FREQUENCY, roles=("radio button",))
    add_screenshot(s)
    check_names("the feedback page")
    click(s, "提交")
    toast(s, "✓ 反馈提交成功")
    reports = at.wait_for("the feedback on the server",
                          lambda: s.api("GET", "/__test__/feedback")[before:], s.step)
    report = reports[-1]
    expected = {"issue_type": FEEDBACK_TYPE[0], "description": FEEDBACK_TEXT, "frequency": "occasionally"}
    for key, value in expected.items():
        if report.get(key) != value:
            raise AssertionError("the feedback's %s is %r, not %r" % (key, report.get(key), value))
    if len(report.get("screenshot_urls", [])) != 1:
        raise AssertionError("the feedback carries %r, not one screenshot" % report.get("screenshot_urls"))


def flow_settings(s):
    """A manual proxy chosen, typed and saved in the settings, then none again; the lists still load."""
    click(s, "设置")
    dialog = at.wait_node(s.step, role="dialog", name="设置", within=client_app)
    click(s, "手动代理", within=lambda: dialog, roles=("radio button",))
    type_in(s, "代理服务器", "127.0.0.1")
    at.choose(s.step, "代理类型", "SOCKS5", within=lambda: dialog)
    type_in(s, "端口", "1080")
    check_names("the settings")
    click(s, "保存代理设置", within=lambda: dialog)
    toast(s, "代理设置已保存")
    click(s, "不使用代理", within=lambda: dialog, roles=("radio button",))
    toast(s, "已设为不使用代理")
    click(s, "关闭", within=lambda: dialog)
    gone(s, "the settings", lambda: at.find(client_app(), role="dialog", name="设置"))
    click(s, "我的辅助")
    on_my_assistants(s)
    path = "/__test__/requests?method=GET&path=" + urllib.parse.quote("/api/v1/users/me/assistants")
    loads = s.api("GET", path)["count"]
    click(s, "刷新")
    at.wait_for("my assistants loaded again", lambda: s.api("GET", path)["count"] > loads, s.step)
    my_card(s, EXPIRED)


def flow_sign_out(s):
    """退出登录 in the profile menu, confirmed, ends on the sign-in page."""
    menu = open_profile_menu(s)
    click(s, "退出登录", within=lambda: menu)
    asked = dialog_starting(s, "退出登录")
    label_starting(s, "确定要退出登录吗？")
    click(s, "确定", within=lambda: asked)
    field(s, "用户名")
    gone(s, "the main window's sidebar", lambda: at.find(client_app(), roles=at.BUTTON_ROLES, name="辅助库"))


def flow_sign_up(s):
    """立即注册 on the sign-in page: a new account, signed in at once."""
    click(s, "立即注册")
    type_in(s, "请输入用户名", NEW_USER)
    type_in(s, "请输入密码", NEW_USER_PASSWORD, secret=True)
    type_in(s, "请再次输入密码", NEW_USER_PASSWORD, secret=True)
    terms = at.wait_node(s.step, role="check box", name="我已阅读并同意用户协议和隐私政策", within=client_app)
    at.click(terms, s.step)
    at.wait_for("the terms accepted", lambda: at.checked(terms), s.step)
    check_names("the sign-up page")
    click(s, "立即注册")
    signed_in(s)
    at.wait_node(s.step, role="label", name=NEW_USER, within=client_app)
    at.wait_for("the new account on the server",
                lambda: s.api("GET", "/__test__/user-assistants/" + NEW_USER) == [], s.step)


FLOWS = [
    ("the update dialog at start-up over the sign-in page", flow_update_dialog),
    ("password reset", flow_password_reset),
    ("sign-in with remember and automatic sign-in", flow_sign_in),
    ("store search, tag and sort", flow_store),
    ("add to my assistants from the store", flow_add),
    ("download and start until running", flow_download_start),
    ("delete with confirmation", flow_delete),
    ("membership purchase", flow_membership),
    ("single-assistant purchase", flow_single_purchase),
    ("the profile page from the profile menu", flow_profile),
    ("feedback with a type, a description, a frequency and a screenshot", flow_feedback),
    ("settings: a manual proxy and back to none", flow_settings),
    ("sign-out with confirmation", flow_sign_out),
    ("sign-up of a new account", flow_sign_up),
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
    """A screen reader beside the journey: reads the child count of every scroll area (the card grids
    among them) and then each child by index, one past the count too, as when the count dropped since it
    was read; again and again, while the pages change under it. Ends when the client has gone."""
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


def show_crash_reports(folder):
    """The reports a crashed client left (scripts/symbolize-crash.sh turns them into source lines)."""
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        if not name.startswith("crash-"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as report:
            sys.stderr.write("journey: crash report %s:\n%s\n" % (name, report.read()))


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
        show_crash_reports(os.path.join(work, "client", "crashes"))
        ended = at.end_processes_below(work)
        if ended:
            log("ended started assistants: %s" % ended)
        desktop.stop()
        at.remove_folder(work)


if __name__ == "__main__":
    sys.exit(main())
