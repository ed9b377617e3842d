#!/usr/bin/env python3
"""The whole first session from the keyboard alone: not one pointer event reaches the
window. Create an account, describe a sound, set tempo, key and parts, Create, play a card,
audition the next one, save a copy, delete one and take that back, sign out. Every step
checks what the window shows, what the sound server plays and what lies on disk."""

import filecmp
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import StepFailed, wait_for  # noqa: E402
from steps import PASSWORD, Run, main  # noqa: E402

EMAIL = "kim@quorvel.test"
DESCRIPTION = "dark techno"


def check(condition, message):
    if not condition:
        raise StepFailed(message)


def keys(run: Run, *names):
    run.desktop.key(*names)
    time.sleep(0.15)


def sign_up(run: Run):
    # The pointer leaves the screen's middle before the window exists, so that it never
    # stands over the window: nothing of this journey is done with it.
    run.desktop.move(1, 1)
    window = run.launch()
    run.desktop.focus(window)
    run.see("the sign-in card", run.sign_in_screen(lambda s: not s.button_enabled))
    # The e-mail field has the focus; Return there goes on to the password.
    run.desktop.type(EMAIL)
    keys(run, "Return")
    run.desktop.type(PASSWORD)
    # Password, eye button, submit button, mode switch: Space switches to a new account.
    keys(run, "Tab", "Tab", "Tab", "space")
    run.keep(run.look(), "keyboard-create-account-mode")
    # Back past the submit button to the repeated password, shown now; Return there submits.
    keys(run, "shift+Tab", "shift+Tab")
    run.desktop.type(PASSWORD)
    keys(run, "Return")
    run.see("the composer", run.composer())
    run.keep(run.look(), "keyboard-composer")


def compose(run: Run):
    # The screen holds the focus: the first Tab reaches the description.
    keys(run, "Tab")
    run.desktop.type(DESCRIPTION)
    # Tab leaves the description without typing a tab.
    keys(run, "Tab")
    keys(run, *(["Right"] * 8))  # 120 -> 128 BPM
    keys(run, "Tab")  # the key grid, on C
    keys(run, "Down", "Down", "Down", "space")  # C -> F# -> Cm -> F#m
    keys(run, "Tab", "Tab", "space", "Tab", "space")  # vocals, drums (on), bass (on)
    screen = run.see(
        "F#m, drums and bass chosen, Create ready",
        run.composer(lambda s: s.key_selected("F#m") and s.stem_selected("drums")
                     and s.stem_selected("bass") and s.create_enabled),
    )
    check(not screen.stem_selected("vocals"), "vocals chosen")
    run.keep(run.look(), "keyboard-ready")
    # other, Loop-ready, seed, its lock, Avoid, Keep the full mix, Runs at once, Create
    keys(run, *(["Tab"] * 8), "space")
    run.see("the two stored cards", run.stored_cards(2))
    sounds = run.library()
    check(len(sounds) == 2, f"{len(sounds)} sounds listed")
    for sound in sounds:
        check(sound["prompt"].startswith(DESCRIPTION + " - "), f"prompt {sound['prompt']!r}")
        check(sound["bpm"] == 128 and sound["key"] == "F#m", f"tempo/key {sound}")
    run.keep(run.look(), "keyboard-created")
    return sounds


def play(run: Run):
    # Create pressed from the keyboard handed the focus on to the list.
    keys(run, "Home", "space")
    run.see("the first card playing", run.composer(lambda s: s.cards[0].playing))
    wait_for("a playing stream", run.desktop.playing_streams)
    keys(run, "Down")
    run.see("the second card playing instead",
            run.composer(lambda s: s.cards[1].playing and not s.cards[0].playing))
    run.keep(run.look(), "keyboard-audition")
    keys(run, "space")
    run.see("both cards idle", run.composer(lambda s: not any(c.playing for c in s.cards)))


def save_copy(run: Run, sounds):
    keys(run, "ctrl+s")
    wait_for("the save panel",
             lambda: run.desktop.windows(pid=run.app.process.pid, name="^Save Audio File$"))
    time.sleep(0.5)
    # The name field holds the stored name, selected; a name without extension gets .wav.
    keys(run, "ctrl+a")
    run.desktop.type("keyboard-copy")
    keys(run, "Return")
    wait_for("the save panel to close",
             lambda: not run.desktop.windows(pid=run.app.process.pid, name="^Save Audio File$"))
    copies = [
        os.path.join(folder, "keyboard-copy.wav")
        for folder, _, names in os.walk(run.app.home)
        if "keyboard-copy.wav" in names
    ]
    check(copies, "no keyboard-copy.wav saved")
    check(filecmp.cmp(copies[0], sounds[1]["path"], shallow=False), "the copy differs")


def delete_and_undo(run: Run, sounds):
    keys(run, "Delete")
    run.see("one card left", run.stored_cards(1))
    gone = sounds[1]["path"]
    check(not os.path.exists(gone), "the deleted sound is still in the folder")
    trash = os.path.join(run.app.home, ".local", "share", "Trash", "files")
    check(os.path.exists(os.path.join(trash, os.path.basename(gone))), "not in the trash")
    run.keep(run.look(), "keyboard-deleted")
    keys(run, "ctrl+z")
    run.see("the card back", run.stored_cards(2))
    check(os.path.exists(gone), "undo did not put the sound back")
    sidecar = os.path.splitext(gone)[0] + ".json"
    check(os.path.exists(sidecar), "undo did not put the sidecar back")


def sign_out(run: Run):
    keys(run, "Tab")  # from the list to Sign Out
    keys(run, "space")
    run.see("a fresh sign-in card", run.sign_in_screen(lambda s: not s.button_enabled))
    # The new screen has the focus in the e-mail field: typing lands there.
    run.desktop.type(EMAIL)
    keys(run, "Return")
    run.desktop.type(PASSWORD)
    keys(run, "Return")
    run.see("the library kept", run.stored_cards(2))
    run.keep(run.look(), "keyboard-signed-in-again")


def keyboard(run: Run, options):
    sign_up(run)
    compose(run)
    sounds = run.library()
    play(run)
    save_copy(run, sounds)
    delete_and_undo(run, sounds)
    sign_out(run)
    check(run.desktop.pointer() == (1, 1), "the pointer moved")


if __name__ == "__main__":
    sys.exit(main(keyboard, __doc__))
