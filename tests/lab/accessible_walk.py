#!/usr/bin/python3
"""The walk a screen-reader user makes, driven from outside the app over the accessibility bus.

Every step finds its control by role and accessible name alone, as a screen reader reads them,
types and moves the focus with synthesized key presses, and activates controls with the keyboard
or through their accessible action: the access-code dialog, a code sign-in, connecting and
disconnecting with the power button.

Usage: walk.py APP_NAME ACCESS_CODE
"""
import sys
import time

import pyatspi
from gi.repository import GLib

STEP_TIMEOUT = 60


def log(text):
    print("walk: " + text, flush=True)


def wait_for(what, probe, timeout=STEP_TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            found = probe()
        except (GLib.Error, LookupError):  # the tree changes under us while the app redraws
            found = None
        if found:
            return found
        time.sleep(0.2)
    raise SystemExit("walk: gave up waiting for " + what)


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
    for _ in range(presses):
        node = focused(app)
        if node is not None and node.getRole() == role and spoken_name(node) == name:
            return node
        press_key(KEY_TAB)
        time.sleep(0.15)
    raise SystemExit("walk: Tab never reached %s '%s'" % (pyatspi.Role(role).value_name, name))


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
    tab_to(app, pyatspi.ROLE_PUSH_BUTTON, "Connect")
    press_key(KEY_SPACE)
    log("pressed Connect from the keyboard")
    disconnect = wait_for("the power button 'Disconnect'",
                          lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Disconnect"), 90)
    log("connected")
    # The screen reader's own way of pressing a button, on the control it names.
    press(disconnect)
    wait_for("the power button 'Connect' again",
             lambda: find(app, pyatspi.ROLE_PUSH_BUTTON, "Connect"), 90)
    log("disconnected")


if __name__ == "__main__":
    main()
