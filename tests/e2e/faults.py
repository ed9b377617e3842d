#!/usr/bin/env python3
"""Creating a sound while the service misbehaves: the first prediction is refused (HTTP
429), which the run waits out, and then the generated mix is cut off half-way on every
try. The failure shows its message in the composer's error box, takes the card of the
sound being made away and leaves nothing partial in the library or the sound folder; the
next Create succeeds."""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import StepFailed  # noqa: E402
from steps import PASSWORD, Run, main  # noqa: E402

# The server counts the requests of each route and hits an even share starting with the
# first: a quarter of the creations (the 1st, 5th, ...) and four of every five downloads of
# the generated mix (the 1st to the 4th, ...). One sound takes two creations (generation,
# separation) and one download of the mix, which the app tries four times (a cut connection
# is retried three times), so the first run waits out its refusal and then loses its mix on
# every try, and the second goes through. The model lookup that starts every run takes a second, so
# that the card of the sound being made stays on screen long enough to be seen also when the
# run fails at once.
SERVER_OPTIONS = (
    "--fail", "create=0.25:429", "--cut", "mix=0.8", "--delay", "models=1000",
)


def check(condition, message):
    if not condition:
        raise StepFailed(message)


def failed_run(run: Run, name):
    run.create()
    # A new run clears the message of the one before.
    run.see("the card of the sound being made, no error box",
            run.composer(lambda s: s.cards and s.cards[0].processing and s.error is None))
    screen = run.see(
        "the error box",
        run.composer(lambda s: s.error and not s.cards and not s.create_generating),
    )
    run.step(name)
    check(screen.create_enabled, "Create is not ready again after the failure")
    check(run.library() == [], f"a failed run left sounds: {run.library()}")
    check(run.app.files_on_disk() == [], f"a failed run left files: {run.app.files_on_disk()}")


def faults(run: Run, options):
    run.launch()
    run.see("the sign-in card", run.sign_in_screen())
    screen = run.sign_in_screen()(run.look())
    run.click((screen.centre_x, screen.switch_y))
    run.sign_in_as("grace@quorvel.test", PASSWORD)
    run.type_description("calm piano")
    run.toggle_stem("vocals")
    run.step("ready")

    failed_run(run, "refused-then-cut")

    run.create()
    screen = run.see("the stored card", run.stored_cards(1))
    check(screen.error is None, "the error box stays after a run that worked")
    sounds = run.library()
    check(len(sounds) == 1 and "vocals" in sounds[0]["file"], f"library {sounds}")
    run.step("created-after-faults")


faults.server_options = SERVER_OPTIONS

if __name__ == "__main__":
    sys.exit(main(faults, __doc__))
