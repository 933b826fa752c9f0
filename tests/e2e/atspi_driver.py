"""A small driver over the AT-SPI accessibility tree: finds controls by role and accessible name (never
by coordinates), types into text fields, presses buttons and waits for what the screen shows."""
import time

import pyatspi


class NotFound(Exception):
    pass


def wait_for(predicate, what, timeout=60.0, interval=0.2):
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            value = predicate()
            if value:
                return value
        except Exception as error:  # the tree changes under us while screens switch
            last_error = error
        time.sleep(interval)
    raise NotFound(f"timed out waiting for {what}" + (f" ({last_error})" if last_error else ""))


def application(name, timeout=60.0):
    def find():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        return None

    return wait_for(find, f"application {name!r} on the accessibility bus", timeout)


def _showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def find_all(root, name=None, roles=None, showing=True):
    """Every descendant whose accessible name equals `name` (or contains it, for a name ending in '*')."""
    found = []

    def matches(node):
        if roles and node.getRole() not in roles:
            return False
        if name is None:
            return True
        if name.endswith("*"):
            return name[:-1] in (node.name or "")
        return node.name == name

    def walk(node, depth):
        if node is None or depth > 60:
            return
        if showing and depth > 1 and not _showing(node):
            return
        if matches(node):
            found.append(node)
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)

    walk(root, 0)
    return found


def find(root, name, roles=None, timeout=30.0):
    return wait_for(lambda: next(iter(find_all(root, name, roles)), None),
                    f"control {name!r}", timeout)


BUTTONS = {pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_CHECK_BOX,
           pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_PAGE_TAB,
           pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_LINK}
TEXTS = {pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY}


def press(root, name, timeout=30.0):
    control = find(root, name, BUTTONS, timeout)
    action = control.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle", "toggle", "SetFocus", "activate"):
            action.doAction(i)
            return control
    action.doAction(0)
    return control


def type_into(root, name, text, timeout=30.0):
    field = find(root, name, TEXTS, timeout)
    editable = field.queryEditableText()
    editable.setTextContents(text)
    return field


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return node.name or ""


def wait_text(root, text, timeout=60.0):
    """Waits until a showing control's name or text contains `text`."""
    def seen():
        for node in find_all(root):
            if text in (node.name or "") or text in (node.description or ""):
                return node
            if node.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATIC, pyatspi.ROLE_TEXT):
                if text in text_of(node):
                    return node
        return None

    return wait_for(seen, f"text {text!r} on screen", timeout, interval=0.5)
