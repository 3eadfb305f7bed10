#!/usr/bin/python3
"""Reads a program's windows from the desktop accessibility bus (AT-SPI), as a screen reader does.

Usage: screen_reader.py PID [WINDOW_NAME_TO_SKIP...]
       screen_reader.py --listen PID FOLDER
       screen_reader.py --act PID ROLE NAME ACTION

Prints one line per accessible object of the program's showing windows, depth first:
  DEPTH <tab> ROLE <tab> NAME <tab> STATES <tab> VALUE <tab> ACTIONS
STATES lists the states a screen reader announces or navigates by (comma separated); VALUE is
"min..max=current" for objects with a value, the text shown for a combo box that shows text,
else empty; ACTIONS are the action names.

With --listen it hears the program's events instead, as a screen reader hears them while the
user works: once listening it creates FOLDER/ready; it ignores everything until the program's
main window changes its name (the program's sign that it knows it is heard), then creates
FOLDER/heard and records each event until FOLDER/stop appears (or 60 s pass), one line each
(also appended to FOLDER/log as each is heard); the focus events before that go to FOLDER/early:
  event <tab> TYPE <tab> DETAIL1 <tab> ROLE <tab> NAME <tab> DATA
DATA is the text inserted or removed for text changes, the new value for value changes.
With --act it does what a reader does when the user activates an object: finds the showing
object of that role and name and calls its action of that name, then prints "acted" once the
program has replied, or "failed: " and the reader's error (a program that does not reply in
time gives "Did not receive a reply"); exits 3 when there is no such object or action.
Waits up to 20 s for the program to register on the bus; exits 2 when it never does.
"""
import os
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The interface getters used here are the ones every Atspi 2.x has; newer names would not be.
warnings.simplefilter("ignore", DeprecationWarning)

STATES = [
    ("focused", Atspi.StateType.FOCUSED),
    ("focusable", Atspi.StateType.FOCUSABLE),
    ("showing", Atspi.StateType.SHOWING),
    ("visible", Atspi.StateType.VISIBLE),
    ("enabled", Atspi.StateType.ENABLED),
    ("checked", Atspi.StateType.CHECKED),
    ("selected", Atspi.StateType.SELECTED),
    ("modal", Atspi.StateType.MODAL),
    ("active", Atspi.StateType.ACTIVE),
]
MAX_DEPTH = 40
MAX_NODES = 5000


def clean(text):
    return (text or "").replace("\t", " ").replace("\n", " ")


def find_app(pid):
    deadline = time.time() + 20
    while time.time() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid and app.get_child_count() > 0:
                    return app
            except Exception:
                pass
        time.sleep(0.2)
    return None


def describe(node, depth, out):
    role = node.get_role_name()
    name = clean(node.get_name())
    state_set = node.get_state_set()
    states = ",".join(word for word, state in STATES if state_set.contains(state))
    value = ""
    iface = node.get_value_iface()
    if iface is not None:
        value = "%g..%g=%g" % (iface.get_minimum_value(), iface.get_maximum_value(), iface.get_current_value())
    elif role == "combo box":
        text = node.get_text_iface()
        if text is not None:
            value = clean(text.get_text(0, text.get_character_count()))
    actions = []
    action = node.get_action_iface()
    if action is not None:
        actions = [clean(action.get_action_name(i)) for i in range(action.get_n_actions())]
    out.append("\t".join([str(depth), role, name, states, value, ",".join(actions)]))


def walk(node, depth, out):
    if node is None or depth > MAX_DEPTH or len(out) >= MAX_NODES:
        return
    describe(node, depth, out)
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), depth + 1, out)


EVENTS = [
    "focus:",
    "object:state-changed:focused",
    "object:state-changed:selected",
    "object:state-changed:checked",
    "object:selection-changed",
    "object:property-change:accessible-name",
    "object:property-change:accessible-value",
    "object:value-changed",
    "object:text-changed",
]


def listen(pid, folder):
    if find_app(pid) is None:
        print("no application with process id %d on the accessibility bus" % pid, file=sys.stderr)
        return 2
    from gi.repository import GLib

    heard = []
    state = {"heard": False}

    def on_event(event):
        try:
            source = event.source
            if source is None or source.get_process_id() != pid:
                return
            role = source.get_role_name()
            name = clean(source.get_name())
        except Exception:
            return
        if event.type.startswith("object:property-change:accessible-name") and role == "frame":
            # The program's sign that it is heard; its own name changes are not recorded.
            if not state["heard"]:
                state["heard"] = True
                open(os.path.join(folder, "heard"), "w").close()
            return
        if not state["heard"]:
            # What the program tells a reader that starts listening (where the focus is) is
            # kept apart, so that the test can wait for it before it makes itself heard.
            if event.type == "focus:":
                with open(os.path.join(folder, "early"), "a") as early:
                    early.write("\t".join(["event", event.type, role, name]) + "\n")
            return
        data = event.any_data
        if data is None or isinstance(data, Atspi.Accessible):
            data = ""
        line = "\t".join(["event", event.type, str(event.detail1), role, name, clean(str(data))])
        heard.append(line)
        # As it comes too, for a test that waits until an event is heard before its next key.
        with open(os.path.join(folder, "log"), "a") as log:
            log.write(line + "\n")

    listener = Atspi.EventListener.new(on_event)
    for kind in EVENTS:
        listener.register(kind)
    open(os.path.join(folder, "ready"), "w").close()
    deadline = time.time() + 60

    def check():
        if os.path.exists(os.path.join(folder, "stop")) or time.time() > deadline:
            # What the bus has already brought is heard before leaving.
            context = GLib.MainContext.default()
            while context.iteration(False):
                pass
            Atspi.event_quit()
            return False
        return True

    GLib.timeout_add(20, check)
    Atspi.event_main()
    for kind in EVENTS:
        listener.deregister(kind)
    print("\n".join(heard))
    return 0


def find(node, role, name, depth=0):
    if node is None or depth > MAX_DEPTH:
        return None
    if node.get_role_name() == role and clean(node.get_name()) == name and \
            node.get_state_set().contains(Atspi.StateType.SHOWING):
        return node
    for i in range(node.get_child_count()):
        found = find(node.get_child_at_index(i), role, name, depth + 1)
        if found is not None:
            return found
    return None


def act(pid, role, name, action_name):
    app = find_app(pid)
    if app is None:
        print("no application with process id %d on the accessibility bus" % pid, file=sys.stderr)
        return 2
    target = None
    for i in range(app.get_child_count()):
        target = target or find(app.get_child_at_index(i), role, name)
    action = target.get_action_iface() if target is not None else None
    names = [action.get_action_name(i) for i in range(action.get_n_actions())] if action is not None else []
    if action_name not in names:
        print("no %s named %r with the action %r (it has %r)" % (role, name, action_name, names), file=sys.stderr)
        return 3
    try:
        action.do_action(names.index(action_name))
        print("acted")
    except Exception as error:
        print("failed: %s" % clean(str(error)))
    return 0


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--act":
        return act(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5])
    if len(sys.argv) == 4 and sys.argv[1] == "--listen":
        return listen(int(sys.argv[2]), sys.argv[3])
    pid = int(sys.argv[1])
    app = find_app(pid)
    if app is None:
        print("no application with process id %d on the accessibility bus" % pid, file=sys.stderr)
        return 2
    skip = set(sys.argv[2:])
    out = []
    for i in range(app.get_child_count()):
        window = app.get_child_at_index(i)
        if window is None or window.get_name() in skip:
            continue
        if window.get_state_set().contains(Atspi.StateType.SHOWING):
            walk(window, 0, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
