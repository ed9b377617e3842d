#!/usr/bin/env python3
"""Three ideas in a row: with two runs at once, three Creates (each with its own
description) queue three runs. Every card moves through its stages as the screen reader
reads them (the third waits its turn first; each generates, can play its full mix while its
parts are separated, and stores), and at the end all six stems are stored, each run's two
parts. The development server takes a few seconds for each generation and separation, so
the stages can be seen."""

import os
import re
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from accessibility import do, press, probe, showing, sign_up, tree  # noqa: E402
from desktop import StepFailed, wait_for  # noqa: E402
from steps import main, Run  # noqa: E402

IDEAS = ("dark techno", "deep house", "dub chords")
PARTS = ("Drums", "Bass")


def check(condition, message):
    if not condition:
        raise StepFailed(message)


def card_stages(nodes):
    """What each run's card says now, by its description: {description: status text}."""
    stages = {}
    for node in showing(nodes, "list item", "Creating .*"):
        for idea in IDEAS:
            match = re.fullmatch(f"Creating {re.escape(idea)}, [^,]*, (.*)", node["name"])
            if match:
                stages[idea] = match.group(1)
    return stages


def queue(run: Run, options):
    sign_up(run)
    do(run, "set-value", "spin button", "Runs at once", value=2)
    for part in PARTS:
        press(run, "check box", part, "Toggle", within="Parts")
    for idea in IDEAS:
        do(run, "set-text", "text", "Description", text=idea)
        press(run, "push button", "Create")
        # A button pressed through the screen reader clicks a moment later: the next
        # description waits for this run's card.
        tree(run, f"the card of {idea}", lambda nodes, idea=idea: showing(
            nodes, "list item", f"Creating {re.escape(idea)},.*"))
    run.step("three-queued")

    # Every card's texts, as often as the screen reader can read them, until all are gone.
    seen = {idea: [] for idea in IDEAS}
    started = time.monotonic()
    cards_shown = False
    while time.monotonic() - started < 120:
        answer = probe(run, "tree")
        if not answer["ok"]:
            continue
        stages = card_stages(answer["nodes"])
        for idea, text in stages.items():
            if not seen[idea] or seen[idea][-1] != text:
                seen[idea].append(text)
        cards_shown = cards_shown or len(stages) == len(IDEAS)
        if cards_shown and not stages:
            break
    check(cards_shown, f"the three cards never showed together: {seen}")
    for idea, texts in seen.items():
        words = " | ".join(texts)
        for stage in ("Generating", "Separating"):
            check(any(stage in text for text in texts), f"{idea}: never {stage}: {words}")
        check(any("Full mix \u2014 parts coming" in text for text in texts),
              f"{idea}: its full mix never could be played: {words}")
    last = IDEAS[-1]
    check(seen[last] and seen[last][0].startswith("Waiting"),
          f"the third run did not wait its turn: {seen[last]}")
    run.step("three-stored")

    sounds = wait_for("six stored stems", lambda: (lambda s: s if len(s) == 6 else None)(
        run.library()))
    for idea in IDEAS:
        parts = sorted(s["prompt"].rsplit(" - ", 1)[-1] for s in sounds
                       if s["prompt"].startswith(idea + " - "))
        check(parts == sorted(PARTS), f"{idea}: stored {parts}")
    run.see("six stored cards", run.stored_cards(6))


# Each generation and each separation takes a few seconds on the development server.
queue.server_options = ("--generate-seconds", "3", "--separate-seconds", "4")
queue.accessibility = True

if __name__ == "__main__":
    sys.exit(main(queue, __doc__))
