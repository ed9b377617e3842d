#!/usr/bin/python3
"""What a screen reader sees of one program, over AT-SPI, and what it can do there: one
command per run, its answer as JSON on standard output.

Run by the system's Python (/usr/bin/python3), which has Debian's AT-SPI bindings
(python3-pyatspi); the scenarios run under any Python 3 and call this as a program. The
program is found by its process id among the applications on the accessibility bus that the
environment names (DBUS_SESSION_BUS_ADDRESS, or the AT_SPI_BUS property of DISPLAY).

  atspi_probe.py --pid PID tree
      every object of the program: path (child indices from the application), role, name,
      description, states, actions, value and text, depth first, without the insides of
      objects that are not showing
  atspi_probe.py --pid PID listen
      runs until stopped, printing a line for every alert or notification of the program
      that appears (what makes a screen reader read it out): {"role", "name"}; the first
      line, {"listening": true}, tells that it listens
  atspi_probe.py --pid PID act --role ROLE --name REGEX --action ACTION
  atspi_probe.py --pid PID set-text --role ROLE --name REGEX --text TEXT
  atspi_probe.py --pid PID set-value --role ROLE --name REGEX --value NUMBER
      the same on the first showing object of that role whose name matches REGEX (the whole
      name): its action of that name, its text replaced, its value set; with --within NAME,
      only inside the first showing object whose name matches NAME

The answer is {"ok": true, ...} or {"ok": false, "error": "..."}; the exit status is 0 either
way unless the command line is wrong, so the caller can tell "not there yet" from a fault.
"""

import argparse
import json
import re
import sys

sys.dont_write_bytecode = True

import pyatspi  # noqa: E402,F401  (initialises the AT-SPI client library)
from gi.repository import Atspi, GLib  # noqa: E402

# A program that is busy for a moment answers late; a second is plenty for one call.
Atspi.set_timeout(2000, 15000)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def states(accessible):
    return sorted(state.value_nick for state in accessible.get_state_set().get_states())


def describe(accessible, path):
    node = {
        "path": path,
        "role": accessible.get_role_name(),
        "name": accessible.get_name() or "",
        "description": accessible.get_description() or "",
        "states": states(accessible),
        "actions": [],
    }
    action = accessible.get_action_iface()
    if action is not None:
        node["actions"] = [action.get_action_name(i) for i in range(action.get_n_actions())]
    value = accessible.get_value_iface()
    if value is not None:
        node["value"] = value.get_current_value()
    text = accessible.get_text_iface()
    if text is not None:
        node["text"] = text.get_text(0, -1)
    node["editable"] = accessible.get_editable_text_iface() is not None
    return node


def walk(accessible, path=()):
    node = describe(accessible, list(path))
    yield node, accessible
    if path and "showing" not in node["states"]:
        return
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            yield from walk(child, (*path, index))


def find(app, role, name, within=None):
    """The first showing object of `role` named /name/, inside the first showing object named
    /within/ when that is given."""
    if within is not None:
        _, app = find(app, None, within)
    pattern = re.compile(name)
    for node, accessible in walk(app):
        if ((role is None or node["role"] == role) and "showing" in node["states"]
                and pattern.fullmatch(node["name"])):
            return node, accessible
    raise LookupError(f"no showing {role or 'object'} named /{name}/"
                      + (f" within /{within}/" if within else ""))


def listen(pid):
    def appeared(event):
        try:
            source = event.source
            if event.detail1 != 1 or source.get_process_id() != pid:
                return
            role = source.get_role_name()
            if role in ("alert", "notification"):
                print(json.dumps({"role": role, "name": source.get_name() or ""}), flush=True)
        except GLib.Error:
            pass

    listener = Atspi.EventListener.new(appeared)
    listener.register("object:state-changed:showing")
    print(json.dumps({"listening": True}), flush=True)
    Atspi.event_main()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--pid", type=int, required=True)
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("tree")
    commands.add_parser("listen")
    for command, extra in (("act", "--action"), ("set-text", "--text"),
                           ("set-value", "--value")):
        sub = commands.add_parser(command)
        sub.add_argument("--role", required=True)
        sub.add_argument("--name", required=True)
        sub.add_argument("--within", help="name of an object holding the one meant")
        sub.add_argument(extra, required=True, type=float if extra == "--value" else str)
    options = parser.parse_args()

    if options.command == "listen":
        listen(options.pid)
        return 0
    try:
        app = application(options.pid)
        if app is None:
            raise LookupError(f"no application of process {options.pid} on the bus")
        if options.command == "tree":
            answer = {"nodes": [node for node, _ in walk(app)]}
        else:
            node, accessible = find(app, options.role, options.name, options.within)
            if options.command == "act":
                action = accessible.get_action_iface()
                names = node["actions"]
                if options.action not in names:
                    raise LookupError(f"{node['name']!r} has no action {options.action!r}: {names}")
                done = action.do_action(names.index(options.action))
            elif options.command == "set-text":
                done = accessible.get_editable_text_iface().set_text_contents(options.text)
            else:
                done = accessible.get_value_iface().set_current_value(options.value)
            answer = {"node": node, "done": bool(done)}
        answer["ok"] = True
    except (LookupError, GLib.Error, AttributeError) as problem:
        answer = {"ok": False, "error": f"{type(problem).__name__}: {problem}"}
    json.dump(answer, sys.stdout)
    print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
