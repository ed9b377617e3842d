#!/usr/bin/env python3
"""From Create to the first stored card on screen, against the development server with no
injected delays: how much of that time is the program's own, beyond the server's work.

The server's output is read line by line as it comes, so every request it answers has a
time. The server's work is the span from the first request of the run to the answer of
the last stem download; it includes the client's designed polling pauses, during which the
server is still making the sound. The rest is the program's own: from the click to the
first request (button, model, task start), and from the last answer to the card on screen
(trimming, storing, hand-off to the window, painting). The screen is watched by reading
the first card's play button straight from the X server's screen memory every few
milliseconds. The command-line companion runs the same generation as a peer.

Prints figures; never fails on a time.
"""

import argparse
import json
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

from desktop import Screenshot, close_to  # noqa: E402
from quorvel import Programs  # noqa: E402
from screens import INK  # noqa: E402
from steps import PASSWORD, Run  # noqa: E402


def server_span(server, since):
    """Times of the first request after `since` and of the last answer of an output
    download."""
    lines = [(moment, line) for moment, line in server.timeline if moment >= since]
    requests = [moment for moment, line in lines if line.startswith(("GET /", "POST /"))]
    outputs = [moment for moment, line in lines if line.startswith("GET /outputs/")]
    return requests[0], outputs[-1]


def watch_pixel(run, point):
    """The colour of one window pixel, read from the screen memory."""
    x, y, _, _ = run.desktop.geometry(run.window)
    with open(os.path.join(run.desktop.folder, "Xvfb_screen0"), "rb") as file:
        shot = Screenshot.from_xwd(file, (x + int(point[0]), y + int(point[1]), 1, 1))
    return shot.pixel(0, 0)


def one_create(run, server, number):
    """Types a new description and measures one Create."""
    run.type_description(f" {number}")
    run.park_pointer()
    screen = run.see("Create ready", run.composer(lambda s: s.create_enabled))
    before = len(screen.cards)
    # The pointer rests on Create first; the press reaches the window while xdotool runs,
    # so the time just before it is the start.
    run.desktop.move(*run.at(screen.create_point()))
    clicked = time.monotonic()
    run.desktop.xdotool("click", 1)
    run.park_pointer()
    # The first slot shows the dark disc of the sound being made, then the light play
    # button of the first stored card.
    placeholder = run.see(
        "the card of the sound being made",
        run.composer(lambda s: len(s.cards) == before + 1 and s.cards[0].processing),
    )
    # Left of the disc's middle, clear of the glyph on it.
    point = (placeholder.disc_x, placeholder.cards[0].centre[1])
    seen, deadline = None, time.monotonic() + 120
    while seen is None:
        colour = watch_pixel(run, point)
        if not close_to(colour, INK, 40) and colour[0] >= 200:
            seen = time.monotonic()
        elif time.monotonic() > deadline:
            raise RuntimeError("no stored card within two minutes")
        else:
            time.sleep(0.005)
    run.see("the stored card", run.stored_cards(before + 1))
    first, last = server_span(server, clicked)
    return {
        "total": seen - clicked,
        "server": last - first,
        "before": first - clicked,
        "after": seen - last,
    }


def cli_peer(app, server, number):
    started = time.monotonic()
    result = app.cli("generate", f"dark techno cli {number}", "--bpm", "128", "--key", "F#m",
                     "--stems", "vocals")
    finished = time.monotonic()
    if result.returncode != 0:
        raise RuntimeError(result.stderr)
    first, last = server_span(server, started)
    return {"total": finished - started, "server": last - first, "before": first - started,
            "after": finished - last}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--programs", required=True)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    with open(options.programs) as file:
        paths = json.load(file)
    programs = Programs(paths["app"], paths["server"], paths["cli"])

    run = Run(programs, timed=True)
    server = run.server
    try:
        run.launch()
        screen = run.see("the sign-in card", run.sign_in_screen())
        run.click((screen.centre_x, screen.switch_y))
        run.sign_in_as("bench@quorvel.test", PASSWORD)
        run.type_description("dark techno")
        run.set_tempo(128)
        run.select_key("F#m")
        run.toggle_stem("vocals")
        app_runs = [one_create(run, server, n) for n in range(options.runs)]
        cli_runs = [cli_peer(run.app, server, n) for n in range(options.runs)]
    finally:
        run.close()

    def show(name, runs):
        for key in ("total", "server", "before", "after"):
            values = [r[key] for r in runs]
            print(f"  {name:6s} {key:7s} median {statistics.median(values):6.3f} s   "
                  + " ".join(f"{v:6.3f}" for v in values))

    print(f"Create to first stored card, {options.runs} runs, one part, development server")
    show("window", app_runs)
    show("cli", cli_runs)
    window = statistics.median(r["before"] + r["after"] for r in app_runs)
    cli = statistics.median(r["before"] + r["after"] for r in cli_runs)
    print(f"  window's own overhead beyond the server's work: {window:.3f} s (goal <= 0.5 s)")
    print(f"  command-line companion's, same pipeline without a window: {cli:.3f} s"
          f" (ratio {window / cli:.2f})" if cli > 0 else "")


if __name__ == "__main__":
    main()
