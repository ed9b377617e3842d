#!/usr/bin/env python3
"""Quorvel as a screen reader meets it, over AT-SPI on the desktop's own session and
accessibility buses: on every screen each object one can focus or act on has a name and a
role; errors are announced as alerts when they appear; and the whole first session (create
an account, describe a sound, set tempo, key and parts, Create, play a card, delete it and
take that back, open the run's take) is done through AT-SPI's actions, text and values alone,
without one key or pointer event. Every step is checked in the window's pixels, the sound server and on disk
too, not only in what AT-SPI reports."""

import json
import os
import re
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import StepFailed, wait_for  # noqa: E402
from steps import PASSWORD, Run, main  # noqa: E402

EMAIL = "ora@quorvel.test"
DESCRIPTION = "dark techno"
# Debian's AT-SPI bindings belong to the system's Python, whatever Python runs this.
SYSTEM_PYTHON = "/usr/bin/python3"
PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_probe.py")

# Roles that say nothing of what an object is or does.
NO_ROLE = {"invalid", "unknown", "filler", "redundant object"}


def check(condition, message):
    if not condition:
        raise StepFailed(message)


def probe(run: Run, *arguments):
    result = subprocess.run(
        [SYSTEM_PYTHON, PROBE, "--pid", str(run.app.process.pid), *arguments],
        env=run.desktop.environment(), capture_output=True, text=True,
    )
    if result.returncode != 0:
        raise StepFailed(f"atspi_probe {' '.join(arguments)}: {result.stderr.strip()}")
    return json.loads(result.stdout)


def tree(run: Run, what, condition=lambda nodes: True):
    """The program's objects once `condition(nodes)` holds."""
    last = []

    def attempt():
        answer = probe(run, "tree")
        last[:] = [answer]
        return answer["nodes"] if answer["ok"] and condition(answer["nodes"]) else None

    try:
        return wait_for(what, attempt)
    except StepFailed as problem:
        raise StepFailed(f"{problem}; the program showed:\n{outline(last[-1]) if last else None}")


def outline(answer):
    """The showing objects of a tree answer, one a line, indented by depth."""
    if not answer.get("ok"):
        return answer.get("error")
    return "\n".join(
        f"{'  ' * len(node['path'])}{node['role']} {node['name']!r} {node['actions']}"
        for node in answer["nodes"] if "showing" in node["states"]
    )


def showing(nodes, role, name):
    return [node for node in nodes if node["role"] == role and "showing" in node["states"]
            and re.fullmatch(name, node["name"])]


def do(run: Run, command, role, name, within=None, **value):
    """An action, new text or a new value on the first showing object of `role` named
    /name/; waits for the object to be there."""
    arguments = [command, "--role", role, "--name", name]
    if within:
        arguments += ["--within", within]
    for key, given in value.items():
        arguments += [f"--{key}", str(given)]
    answer = wait_for(f"{command} on the {role} {name!r}",
                      lambda: (lambda a: a if a["ok"] else None)(probe(run, *arguments)))
    return answer["node"]


def press(run: Run, role, name, action="Press", within=None):
    return do(run, "act", role, name, within, action=action)


def check_named(run: Run, nodes, screen):
    """Every showing object that takes the focus or offers an action has a name and a role
    that says what it is."""
    nameless = [
        f"{node['role']} at {node['path']} (actions {node['actions']})"
        for node in nodes
        if "showing" in node["states"]
        and ("focusable" in node["states"] or node["actions"])
        and (not node["name"].strip() or node["role"] in NO_ROLE)
    ]
    check(not nameless, f"{screen}: objects without a name or role: {nameless}")
    windows = [node for node in nodes if len(node["path"]) == 1]
    check(windows and all(w["role"] == "frame" and w["name"] == "Quorvel" for w in windows),
          f"{screen}: windows {[(w['role'], w['name']) for w in windows]}")


def listen_for_announcements(run: Run):
    """Starts a listener for the alerts and notifications the program shows; returns the
    list it fills."""
    heard, ready = [], []

    def line(text):
        message = json.loads(text)
        (ready if message.get("listening") else heard).append(message)

    run.desktop.spawn_piped(
        [SYSTEM_PYTHON, PROBE, "--pid", str(run.app.process.pid), "listen"], line
    )
    wait_for("the AT-SPI listener", lambda: ready)
    return heard


def sign_up(run: Run):
    window = run.launch()
    heard = listen_for_announcements(run)
    nodes = tree(run, "the sign-in screen on the accessibility bus",
                 lambda nodes: showing(nodes, "text", "Email"))
    check_named(run, nodes, "sign-in")
    check(showing(nodes, "password text", "Password"), "no password field named Password")
    run.step("a11y-sign-in")

    # Nobody has this address yet: the refusal appears, and is announced, as an alert.
    do(run, "set-text", "text", "Email", text=EMAIL)
    do(run, "set-text", "password text", "Password", text="not the password")
    press(run, "push button", "Sign In")
    nodes = tree(run, "the error as an alert", lambda nodes: showing(nodes, "alert", ".+"))
    alert = showing(nodes, "alert", ".+")[0]["name"]
    wait_for(f"the alert {alert!r} announced", lambda: any(
        message["role"] == "alert" and message["name"] == alert for message in heard))
    run.see("the error line on the card", run.sign_in_screen(lambda s: s.error))
    check_named(run, nodes, "sign-in refused")

    press(run, "push button", "Don't have an account\\? Sign up")
    do(run, "set-text", "password text", "Password", text=PASSWORD)
    do(run, "set-text", "password text", "Repeat password", text=PASSWORD)
    press(run, "push button", "Create Account")
    run.see("the composer", run.composer())
    check(run.desktop.title(window) == "Quorvel", "window title")
    return heard


def compose(run: Run):
    nodes = tree(run, "the composer on the accessibility bus",
                 lambda nodes: showing(nodes, "text", "Description"))
    check_named(run, nodes, "composer")
    run.step("a11y-composer")

    do(run, "set-text", "text", "Description", text=DESCRIPTION)
    do(run, "set-value", "slider", "Tempo", value=128)
    press(run, "check box", "Key F#m", "Toggle", within="Key")
    for part in ("Drums", "Bass"):
        press(run, "check box", part, "Toggle", within="Parts")
    screen = run.see(
        "F#m, drums and bass chosen, the thumb at 128 BPM, Create ready",
        run.composer(lambda s: s.key_selected("F#m") and s.stem_selected("drums")
                     and s.stem_selected("bass") and not s.stem_selected("vocals")
                     and s.create_enabled),
    )
    left, right, _ = screen.track_span()
    expected = left + (right - left) * (128 - 60) / 140
    check(abs((screen.thumb_x() or -99) - expected) <= 3 * run.scale,
          f"thumb at {screen.thumb_x()}, 128 BPM is at {expected:.0f}")
    nodes = tree(run, "the choices read back")
    slider = showing(nodes, "slider", "Tempo")
    check(slider and slider[0].get("value") == 128, f"tempo slider {slider}")
    for role, name, within in (("check box", "Key F#m", None), ("check box", "Drums", None),
                               ("check box", "Bass", None)):
        found = showing(nodes, role, name)
        check(found and "checked" in found[0]["states"], f"{name} not checked: {found}")
    description = showing(nodes, "text", "Description")
    check(description and description[0].get("text") == DESCRIPTION,
          f"description reads {description}")
    run.step("a11y-ready")

    press(run, "push button", "Create")
    # While the run goes, the list holds a card named for what it makes.
    tree(run, "the card being made", lambda nodes: showing(
        nodes, "list item", f"Creating {re.escape(DESCRIPTION)}.*"))
    run.see("the two stored cards", run.stored_cards(2))
    nodes = tree(run, "two named stored cards", lambda nodes: len(showing(
        nodes, "list item", f"{re.escape(DESCRIPTION)} . (Drums|Bass), .*")) == 2)
    cards = showing(nodes, "list item", ".*")
    for card in cards:
        check(re.fullmatch(f"{re.escape(DESCRIPTION)} . (Drums|Bass), \\d+:\\d\\d, "
                           "128 BPM, F#m", card["name"]), f"card named {card['name']!r}")
        check({"Press", "Delete", "ShowMenu"} <= set(card["actions"]),
              f"card actions {card['actions']}")
    check_named(run, nodes, "composer with cards")
    run.step("a11y-created")
    return [card["name"] for card in cards]


def play_and_delete(run: Run, names, heard):
    sounds = {sound["path"] for sound in run.library()}
    first = re.escape(names[0])
    press(run, "list item", first)
    run.see("the first card playing", run.composer(lambda s: s.cards[0].playing))
    wait_for("a playing stream", run.desktop.playing_streams)
    tree(run, "the card read as playing",
         lambda nodes: showing(nodes, "list item", first + ", playing"))
    run.step("a11y-playing")

    # Deleting the playing sound stops it; the message that says so is announced and offers
    # Undo for a few seconds.
    press(run, "list item", first + ", playing", "Delete")
    run.see("one card left", run.stored_cards(1))
    left = {sound["path"] for sound in run.library()}
    check(len(left) == 1, f"{len(left)} sounds after deleting one")
    gone = (sounds - left).pop()
    check(not os.path.exists(gone), "the deleted sound is still in the folder")
    press(run, "push button", "Undo")
    wait_for("the deletion announced", lambda: any(
        message["role"] == "notification" and "trash" in message["name"] for message in heard))
    run.see("the card back", run.stored_cards(2))
    check(os.path.exists(gone), "Undo did not put the sound back")
    # The deleted sound stopped; nothing plays once it is back.
    wait_for("silence", lambda: run.desktop.loudness(0.2) < 0.0005)
    run.see("both cards idle", run.composer(lambda s: not any(c.playing for c in s.cards)))
    nodes = tree(run, "both cards listed again, neither playing", lambda nodes: len(showing(
        nodes, "list item", f"{re.escape(DESCRIPTION)} .*(?<!playing)")) == 2)
    check_named(run, nodes, "after Undo")
    run.step("a11y-undone")


def take(run: Run, names):
    # The run's take, opened by a card's action: a panel named for it holding one panel per
    # lane, named by its stem, and nothing there without a name or a role.
    press(run, "list item", re.escape(names[0]), "Open Take")
    nodes = tree(run, "the take and its two lanes", lambda nodes: showing(
        nodes, "panel", "Take: .*") and len(showing(nodes, "panel", "Drums|Bass")) == 2)
    for lane in ("Drums", "Bass"):
        check(showing(nodes, "check box", f"Mute {lane}") and
              showing(nodes, "check box", f"Solo {lane}"), f"the {lane} lane's mute and solo")
    check_named(run, nodes, "take")
    run.step("a11y-take")
    press(run, "push button", "Back to the library")
    tree(run, "the list again", lambda nodes: len(showing(nodes, "list item", ".*")) == 2)


def accessibility(run: Run, options):
    heard = sign_up(run)
    names = compose(run)
    play_and_delete(run, names, heard)
    take(run, names)


# The desktop gets a session bus and an accessibility bus, and the program offers itself
# on it.
accessibility.accessibility = True

if __name__ == "__main__":
    sys.exit(main(accessibility, __doc__))
