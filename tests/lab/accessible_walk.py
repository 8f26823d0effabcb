#!/usr/bin/python3
"""The walk a screen-reader user makes, driven from outside the app over the accessibility bus.

Every step finds its control by role and accessible name alone, as a screen reader reads them,
types and moves the focus with synthesized key presses, and activates controls with the keyboard
or through their accessible action: the access-code dialog, a code sign-in, connecting and
disconnecting with the power button.

Usage: walk.py APP_NAME ACCESS_CODE
"""
import os
import sys
import time

import pyatspi
from gi.repository import GLib

STEP_TIMEOUT = 60
# Where the screen is saved when a step fails.
SCREEN_ON_FAILURE = os.environ.get("WALK_FAILURE_SCREEN")


def log(text):
    print("walk: " + text, flush=True)


def shown_texts(app):
    """The texts on screen, for the reason a step failed."""
    labels = pyatspi.findAllDescendants(
        app, lambda node: node is not None and node.getRole() == pyatspi.ROLE_LABEL
        and node.name and showing(node))
    return " | ".join(label.name for label in labels)


def save_screen(path):
    """The whole virtual display as PNG, to see why a step failed."""
    import gi
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk
    root = Gdk.get_default_root_window()
    Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height()).savev(path, "png", [], [])


def wait_for(what, probe, timeout=STEP_TIMEOUT, app=None):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            found = probe()
        except (GLib.Error, LookupError):  # the tree changes under us while the app redraws
            found = None
        if found:
            return found
        time.sleep(0.2)
    if SCREEN_ON_FAILURE:
        save_screen(SCREEN_ON_FAILURE)
    raise SystemExit("walk: gave up waiting for " + what +
                     ("; on screen: " + shown_texts(app) if app is not None else ""))


def showing(node):
    states = node.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def spoken_name(node):
    """What a screen reader says for a node: its name, or the label it is labelled by."""
    if node.name:
        return node.name
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            return relation.getTarget(0).name
    return ""


def find(root, role, name=None):
    """The first showing node below root with this role (and spoken name)."""
    def matches(node):
        return (node is not None and node.getRole() == role
                and (name is None or spoken_name(node) == name) and showing(node))
    return pyatspi.findDescendant(root, matches, True)


def application(name):
    def probe():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        return None
    return wait_for("the application " + name, probe)


def press(node):
    action = node.queryAction()
    for index in range(action.nActions):
        if action.getName(index) in ("click", "press", "activate"):
            action.doAction(index)
            return
    raise SystemExit("walk: %s '%s' has no click action" % (node.getRoleName(), node.name))


def type_text(text):
    for character in text:
        pyatspi.Registry.generateKeyboardEvent(ord(character), None, pyatspi.KEY_SYM)
        time.sleep(0.03)


KEY_TAB = 0xff09
KEY_RETURN = 0xff0d
KEY_SPACE = 0x20


def press_key(keysym):
    pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)


def focused(root):
    return pyatspi.findDescendant(
        root, lambda node: node is not None and node.getState().contains(pyatspi.STATE_FOCUSED))


def tab_to(app, role, name, presses=40):
    """Moves the keyboard focus with Tab until it rests on the named control."""
    visited = []
    for _ in range(presses):
        node = focused(app)
        if node is not None and node.getRole() == role and spoken_name(node) == name:
            return node
        visited.append("nothing" if node is None else
                       "%s '%s'" % (node.getRoleName(), spoken_name(node)))
        press_key(KEY_TAB)
        time.sleep(0.15)
    raise SystemExit("walk: Tab never reached '%s'; the focus went: %s" % (name, ", ".join(visited)))


def main():
    app_name, code = sys.argv[1], sys.argv[2]
    app = application(app_name)
    log("found " + app_name)

    dialog = wait_for("the access-code dialog", lambda: find(app, pyatspi.ROLE_DIALOG, "Access Code"))
    field = wait_for("the code field", lambda: find(dialog, pyatspi.ROLE_TEXT, "Enter code"))
    field.queryComponent().grabFocus()
    wait_for("focus in the code field",
             lambda: field.getState().contains(pyatspi.STATE_FOCUSED))
    type_text(code)
    # Enter activates the dialog's default button.
    press_key(KEY_RETURN)
    log("typed the code and pressed Enter")

    wait_for("the dialog to close", lambda: not showing(dialog))
    wait_for("the snack bar's 'Logged in successfully'",
             lambda: find(app, pyatspi.ROLE_LABEL, "Logged in successfully"))
    log("signed in")

    wait_for("the power button 'Connect'", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Connect"))
    wait_for("the state in words", lambda: find(app, pyatspi.ROLE_LABEL, "Not connected"))
    wait_for("the primary menu", lambda: find(app, pyatspi.ROLE_TOGGLE_BUTTON, "Main menu"))
    # The virtual display has no window manager to hand the focus back to the main window when
    # the dialog goes; the user clicks into the window's title bar, as on a desktop.
    wait_for("the theme button", lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Theme")).queryComponent().grabFocus()
    tab_to(app, pyatspi.ROLE_PUSH_BUTTON, "Connect")
    press_key(KEY_SPACE)
    log("pressed Connect from the keyboard")
    disconnect = wait_for("the power button 'Disconnect'",
                          lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Disconnect"), 90, app)
    log("connected")
    wait_for("the state in words", lambda: find(app, pyatspi.ROLE_LABEL, "Connected to Lab"))
    wait_for("the public address in the details",
             lambda: find(app, pyatspi.ROLE_LABEL, "Public address"))
    # The screen reader's own way of pressing a button, on the control it names.
    press(disconnect)
    wait_for("the power button 'Connect' again",
             lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Connect"), 90)
    log("disconnected")


if __name__ == "__main__":
    main()
