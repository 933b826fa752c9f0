"""Finds a running program's controls through the accessibility bus, as a screen reader does (by role
and accessible name), and uses them as a person does: a pointer click at the control's place on the
screen (after scrolling it into view with the wheel), keys and typed text. Every wait polls the tree
until a deadline.

Also starts the private desktop such a test needs inside its own D-Bus session: an X server, the
accessibility bus (with its registry, which turns generated key presses into X input) and an unlocked
keyring for the program's encrypted storage. pyatspi is imported where it is used: it finds its bus
when first imported, which must be after the bus exists."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

BUTTON_ROLES = ("push button", "toggle button", "check box", "menu item")
TEXT_ROLES = ("text", "entry", "password text")


class Timeout(AssertionError):
    pass


def showing(node):
    import pyatspi
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # the node went away while it was read
        return False


def walk(node, depth=0):
    """Every node below `node` (itself included) that is on screen; hidden subtrees are skipped."""
    if node is None or depth > 60:
        return
    try:
        if depth > 0 and not showing(node):
            return
        yield node
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1)


def children(node):
    """The node's direct children (none when it is gone)."""
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)] if node is not None else []
    except Exception:
        return []


def find(root, role=None, name=None, roles=None):
    """The first showing node below `root` with this role (or one of `roles`) and accessible name."""
    wanted = roles if roles is not None else ((role,) if role else None)
    for node in walk(root):
        try:
            if wanted is not None and node.getRoleName() not in wanted:
                continue
            if name is not None and node.name != name:
                continue
        except Exception:
            continue
        return node
    return None


def dump(root, out, depth=0):
    """Writes the showing tree below `root` (role and name, indented), for a failure's report."""
    for node in walk(root):
        try:
            level = 0
            parent = node
            while parent is not None and parent != root and level < 60:
                parent = parent.parent
                level += 1
            out.write("%s%s %r\n" % ("  " * level, node.getRoleName(), node.name))
        except Exception:
            continue


def applications():
    import pyatspi
    try:
        return [app for app in pyatspi.Registry.getDesktop(0) if app is not None]
    except Exception:
        return []


def wait_for(what, probe, timeout):
    """Polls `probe` until it returns something truthy; fails naming `what` at the deadline."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = probe()
        except Exception:  # the tree changed under the probe: look again
            found = None
        if found:
            return found
        if time.monotonic() >= deadline:
            raise Timeout("not seen within %d s: %s" % (timeout, what))
        time.sleep(0.25)


def wait_node(timeout, role=None, name=None, roles=None, within=None):
    """Waits for a showing node anywhere on the desktop (or below `within`, a function giving the root)."""
    def probe():
        roots = [within()] if within is not None else applications()
        for root in roots:
            if root is None:
                continue
            node = find(root, role=role, name=name, roles=roles)
            if node is not None:
                return node
        return None
    return wait_for("%s %r" % ("/".join(roles) if roles else role or "node", name), probe, timeout)


def press(node):
    """Runs the control's default action (click) through the accessibility bus."""
    node.queryAction().doAction(0)


def wait_and_press(timeout, name, within=None):
    """Waits for an enabled button of this name and presses it."""
    import pyatspi
    def probe():
        node = wait_node(0, roles=BUTTON_ROLES, name=name, within=within)
        return node if node.getState().contains(pyatspi.STATE_ENABLED) else None
    button = wait_for("enabled button %r" % name, lambda: _quiet(probe), timeout)
    press(button)
    return button


def _quiet(probe):
    try:
        return probe()
    except Timeout:
        return None


def extents(node):
    """The node's rectangle on the screen: (x, y, width, height)."""
    import pyatspi
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def _contains(outer, inner):
    ox, oy, ow, oh = outer
    x, y, w, h = inner
    return ox - 1 <= x and oy - 1 <= y and x + w <= ox + ow + 1 and y + h <= oy + oh + 1


def _clipping_ancestor(node):
    """The nearest ancestor that does not hold the whole control: the area it must scroll in."""
    box = extents(node)
    parent = node.parent
    depth = 0
    while parent is not None and depth < 80:
        if parent.getRoleName() == "application":
            return None
        area = extents(parent)
        if area[2] > 0 and area[3] > 0 and not _contains(area, box):
            return parent
        parent = parent.parent
        depth += 1
    return None


def scroll_into_view(node, timeout):
    """Turns the mouse wheel over the area that hides part of the control until all of it shows."""
    import pyatspi
    deadline = time.monotonic() + timeout
    while True:
        area = _clipping_ancestor(node)
        if area is None:
            return
        if time.monotonic() >= deadline:
            raise Timeout("could not scroll %r into view" % node.name)
        box, visible = extents(node), extents(area)
        wheel = "b5c" if box[1] + box[3] > visible[1] + visible[3] else "b4c"
        pyatspi.Registry.generateMouseEvent(visible[0] + visible[2] // 2, visible[1] + visible[3] // 2, wheel)
        time.sleep(0.1)


def click(node, timeout=10):
    """A left click at the centre of the control, scrolled into view first."""
    import pyatspi
    scroll_into_view(node, timeout)
    x, y, w, h = extents(node)
    if w <= 0 or h <= 0:
        raise AssertionError("%r has no place on the screen" % node.name)
    pyatspi.Registry.generateMouseEvent(x + w // 2, y + h // 2, "b1c")
    return node


def wait_and_click(timeout, name, within=None, roles=BUTTON_ROLES):
    """Waits for an enabled, showing control of this name and clicks it with the pointer."""
    import pyatspi

    def probe():
        node = wait_node(0, roles=roles, name=name, within=within)
        return node if node.getState().contains(pyatspi.STATE_ENABLED) else None
    node = wait_for("enabled %r" % name, lambda: _quiet(probe), timeout)
    return click(node, timeout)


def choose(timeout, field_name, item, within=None):
    """Chooses `item` in the drop-down named `field_name` as a keyboard user does: a click opens the list
    on the chosen item (or the first), Down moves on, Enter chooses. The list's own window is not on the
    accessibility bus, so the field's description (the text it shows) tells where the choice is."""
    field = wait_node(timeout, role="combo box", name=field_name, within=within)
    first = True
    for _ in range(40):
        shown = field.description
        click(field, timeout)
        time.sleep(0.3)
        if not first:
            press_key(KEY_DOWN)
        press_key(KEY_RETURN)
        try:
            wait_for("a choice in %r" % field_name, lambda: first or field.description != shown, 2)
        except Timeout:
            break
        first = False
        if field.description == item:
            return field
    raise AssertionError("%r not offered in %r" % (item, field_name))


def type_into(node, value, timeout, secret=False):
    """Clicks into a text field, deletes what it holds and types `value`; a person who sees a key got
    lost deletes and types again."""
    for attempt in range(3):
        click(node, timeout)
        wait_for("focus on %r" % node.name, lambda: has_focus(node), timeout)
        press_key(KEY_END)
        for _ in range(node.queryText().characterCount):
            press_key(KEY_BACKSPACE)
        wait_for("%r emptied" % node.name, lambda: node.queryText().characterCount == 0, timeout)
        if not value:
            return
        try:
            type_text(node, value, timeout / 3, secret=secret)
            return
        except Timeout:
            if attempt == 2:
                raise


def checked(node):
    import pyatspi
    return node.getState().contains(pyatspi.STATE_CHECKED)


def has_focus(node):
    import pyatspi
    return node.getState().contains(pyatspi.STATE_FOCUSED)


def focus(node, timeout):
    """Gives the control the keyboard focus and waits until it has it."""
    node.queryComponent().grabFocus()
    wait_for("focus on %r" % node.name, lambda: has_focus(node), timeout)


def focused_below(root):
    """The node below `root` that has the keyboard focus, if any."""
    import pyatspi
    for node in walk(root):
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED):
                return node
        except Exception:
            continue
    return None


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def keysym(char):
    """The X key symbol of a character: Latin-1 as itself, any other character as a Unicode keysym."""
    code = ord(char)
    return code if code < 0x100 else 0x1000000 + code


def type_text(node, value, timeout, secret=False):
    """Types `value` with generated key presses into the control, which has the focus. A secret field
    shows only as many bullets as it holds characters.

    A character without a key of its own (Chinese, and Latin-1 signs such as "·" that the US layout lacks)
    is typed by giving a spare key its symbol for a moment; the next such character takes the same key, so
    each waits until the control shows the one before: otherwise the program may read both presses with the
    later symbol."""
    import pyatspi
    wait_for("focus on %r" % node.name, lambda: has_focus(node), timeout)
    before = node.queryText().characterCount

    def shows(count):
        if secret:
            return lambda: node.queryText().characterCount == before + count
        return lambda: text_of(node) == value[:count]
    for index, char in enumerate(value):
        pyatspi.Registry.generateKeyboardEvent(keysym(char), None, pyatspi.KEY_SYM)
        if ord(char) >= 0x80:
            wait_for("%r typed into %r" % (value[:index + 1], node.name), shows(index + 1), timeout)
    wait_for("%d characters typed into %r" % (len(value), node.name), shows(len(value)), timeout)


def press_key(keysym):
    import pyatspi
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


KEY_RETURN = 0xFF0D
KEY_ESCAPE = 0xFF1B
KEY_TAB = 0xFF09
KEY_END = 0xFF57
KEY_BACKSPACE = 0xFF08
KEY_DOWN = 0xFF54
KEY_SPACE = 0x20


class Desktop:
    """A private X server, accessibility bus and unlocked keyring inside the caller's D-Bus session.
    Every process is started in its own process group and ended with it."""

    def __init__(self, workdir):
        self.workdir = workdir
        self.groups = []
        self.env = dict(os.environ)

    def start(self, timeout):
        for name in ("runtime", "data", "config", "cache", "tmp"):
            os.makedirs(os.path.join(self.workdir, name), mode=0o700, exist_ok=True)
        self.env.update({
            "XDG_RUNTIME_DIR": os.path.join(self.workdir, "runtime"),
            "XDG_DATA_HOME": os.path.join(self.workdir, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.workdir, "config"),
            "XDG_CACHE_HOME": os.path.join(self.workdir, "cache"),
            "TMPDIR": os.path.join(self.workdir, "tmp"),
            "LANG": "C.UTF-8",
        })
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        self._start_x(timeout)
        keyring = self.spawn(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                             stdin=subprocess.PIPE)
        keyring.stdin.write(b"tarnwick-test")
        keyring.stdin.close()
        self.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        os.environ.update(self.env)
        wait_for("the accessibility bus", self._bus_ready, timeout)
        wait_for("the keyring on the session bus", lambda: _bus_has("org.freedesktop.secrets"), timeout)

    def _start_x(self, timeout):
        for number in range(200, 260):
            if not (os.path.exists("/tmp/.X%d-lock" % number) or os.path.exists("/tmp/.X11-unix/X%d" % number)):
                break
        display = ":%d" % number
        self.spawn(["Xvfb", display, "-screen", "0", "1440x900x24", "-nolisten", "tcp"])
        wait_for("the X server " + display, lambda: os.path.exists("/tmp/.X11-unix/X%d" % number), timeout)
        self.env["DISPLAY"] = display

    @staticmethod
    def _bus_ready():
        return _bus_has("org.a11y.Bus")

    def spawn(self, argv, extra_env=None, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        env = dict(self.env, **(extra_env or {}))
        process = subprocess.Popen(argv, env=env, start_new_session=True, **kwargs)
        self.groups.append(process)
        return process

    def stop(self):
        for process in reversed(self.groups):
            _end_group(process)
        self.groups = []


def _bus_has(name):
    result = subprocess.run(
        ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
         "org.freedesktop.DBus.NameHasOwner", "string:" + name],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20)
    return b"boolean true" in result.stdout


def _end_group(process, grace=10):
    """Ends a process started in its own session and everything it left in that process group."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            pass


def end_processes_below(folder):
    """Ends every process of this user whose program file lies inside `folder` (detached children such
    as started assistants, which leave the process group of whoever started them)."""
    folder = os.path.realpath(folder) + os.sep
    ended = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink("/proc/%s/exe" % entry)
        except OSError:
            continue
        if exe.startswith(folder):
            try:
                os.kill(int(entry), signal.SIGKILL)
                ended.append(int(entry))
            except ProcessLookupError:
                pass
    return ended


def scratch_folder(prefix):
    return tempfile.mkdtemp(prefix=prefix)


def remove_folder(path):
    shutil.rmtree(path, ignore_errors=True)
