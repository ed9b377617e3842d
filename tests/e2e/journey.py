#!/usr/bin/env python3
"""A new user's first session with Quorvel, end to end: create an account (after a failed
sign-in), compose and create a sound with two parts, play both, open the run's take (mute
one part, solo and release the other, play, export the mix), save one into a new folder,
delete the other, sign out, sign in again and quit. Every step checks what the
person would see or hear, and what lies on disk."""

import array
import filecmp
import os
import struct
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import StepFailed, wait_for  # noqa: E402
from steps import PASSWORD, Run, main  # noqa: E402

EMAIL = "ada@quorvel.test"
DESCRIPTION = "dark techno"


def check(condition, message):
    if not condition:
        raise StepFailed(message)


def sign_up(run: Run):
    window = run.launch()
    title = run.desktop.title(window)
    check(title == "Quorvel", f"window title {title!r}")
    screen = run.see("the sign-in card", run.sign_in_screen(lambda s: not s.button_enabled))
    check(run.desktop.size_hints(window) == (500 * run.scale, 550 * run.scale),
          f"sign-in minimum size {run.desktop.size_hints(window)}")
    run.step("sign-in")

    # Nobody has this address yet: signing in fails and says so on the card.
    screen = run.sign_in_as(EMAIL, "not the password", expect_error=True)
    run.step("sign-in-refused")

    # The mode switch clears the error and keeps what was typed; the new account takes the
    # password typed now.
    run.click((screen.centre_x, screen.switch_y))
    run.park_pointer()
    run.see("the error line gone, the fields kept",
            run.sign_in_screen(lambda s: s.error is None and s.button_enabled))
    run.step("create-account-mode")
    screen = run.sign_in_as(EMAIL, PASSWORD)
    wait_for("the composer's minimum size",
             lambda: run.desktop.size_hints(window) == (920 * run.scale, 680 * run.scale))
    check(not screen.create_enabled, "Create enabled before anything was chosen")
    check(not screen.cards, f"a new account shows {len(screen.cards)} cards")
    check(not screen.library_header_has_badge(), "a count badge over an empty library")
    check(run.library() == [], "a new account has sounds")
    run.step("composer")


def compose(run: Run):
    run.type_description(DESCRIPTION)
    run.park_pointer()
    screen = run.see("the description typed", run.composer())
    check(not screen.create_enabled, "Create enabled without a part")
    run.set_tempo(128)
    run.step("tempo-128")
    run.select_key("F#m")
    run.toggle_stem("drums")
    screen = run.toggle_stem("bass")
    check(screen.create_enabled, "Create not ready with a description and two parts")
    run.step("ready")


def create(run: Run):
    run.create()
    screen = run.see(
        "the card of the sound being made",
        run.composer(lambda s: s.cards and s.cards[0].processing),
    )
    # Create stays ready while the run goes: another press would queue another run.
    check(screen.create_enabled, "Create waits for the run")
    run.step("creating")
    screen = run.see("the two stored cards", run.stored_cards(2))
    check(screen.library_header_has_badge(), "no count badge over the library")
    run.step("created")
    sounds = run.library()
    check(len(sounds) == 2, f"{len(sounds)} sounds listed")
    for sound, part in zip(sounds, ("Bass", "Drums")):
        # Newest first: the parts are stored in the order vocals, drums, bass, other.
        check(sound["prompt"] == f"{DESCRIPTION} - {part}", f"prompt {sound['prompt']!r}")
        check(sound["bpm"] == 128 and sound["key"] == "F#m", f"tempo/key {sound}")
        check(sound["user_email"] == EMAIL, f"owner {sound['user_email']!r}")
        check(os.path.getsize(sound["path"]) > 44, f"empty sound file {sound['path']}")
        sidecar = os.path.splitext(sound["path"])[0] + ".json"
        check(os.path.exists(sidecar), f"no sidecar beside {sound['path']}")
    leftovers = [name for name in run.app.files_on_disk() if "_temp" in name]
    check(not leftovers, f"temporary files left: {leftovers}")
    return sounds


def play(run: Run):
    screen = run.see("two cards", run.stored_cards(2))
    run.click(screen.cards[0].centre)
    run.park_pointer()
    first = run.see(
        "the first card playing",
        run.composer(lambda s: s.cards[0].playing and s.cards[0].progress is not None),
    )
    start = first.cards[0].progress
    streams = wait_for("a playing stream", run.desktop.playing_streams)
    check(streams, "the sound server plays nothing")
    loudness = run.desktop.loudness()
    check(loudness > 0.001, f"the null sink hears silence ({loudness:.5f})")
    run.see(
        "the progress bar moving",
        run.composer(lambda s: (s.cards[0].progress or 0) > start + 0.02),
    )
    run.step("playing-first")

    # The second card: the first stops and loses its progress bar.
    screen = run.see("the first card playing", run.composer(lambda s: s.cards[0].playing))
    run.click(screen.cards[1].centre)
    run.park_pointer()
    run.see(
        "the second card playing, the first stopped",
        run.composer(
            lambda s: s.cards[1].playing
            and not s.cards[0].playing
            and s.cards[0].progress is None
            and s.cards[1].progress is not None
        ),
    )
    check(run.desktop.playing_streams(), "nothing plays after switching cards")
    run.step("playing-second")

    # Pressing the playing card stops it; after its fade the sink is silent.
    screen = run.see("two cards", run.composer(lambda s: len(s.cards) == 2))
    run.click(screen.cards[1].centre)
    run.park_pointer()
    run.see("both cards idle", run.composer(lambda s: not any(c.playing for c in s.cards)))
    wait_for("silence", lambda: run.desktop.loudness(0.2) < 0.0005)
    run.step("stopped")


def float_wav(path):
    """The sample rate and the first channel's samples of a WAV file of 32-bit floats (the
    mix and the stored stems), read without any library."""
    with open(path, "rb") as file:
        data = file.read()
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is not a WAV file")
    at, rate, channels, samples = 12, 0, 0, None
    while at + 8 <= len(data):
        chunk, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if chunk == b"fmt ":
            tag, channels, rate = struct.unpack("<HHI", body[:8])
            bits = struct.unpack("<H", body[14:16])[0]
            if tag == 0xFFFE:  # extensible: the sub-format's tag
                tag = struct.unpack("<H", body[24:26])[0]
            check(tag == 3 and bits == 32, f"{path}: format {tag}, {bits} bits, not 32-bit float")
        elif chunk == b"data":
            samples = array.array("f", body[:len(body) // 4 * 4])
        at += 8 + size + (size & 1)
    check(samples is not None and channels > 0, f"{path} holds no samples")
    return rate, samples[::channels]


def energy(path):
    """The first channel's energy over time (sum of squares per second of sound)."""
    rate, samples = float_wav(path)
    return sum(x * x for x in samples) / rate


def take(run: Run, sounds):
    screen = run.see("two cards with their take", run.stored_cards(2))
    run.click(screen.cards[0].take)
    run.park_pointer()
    time.sleep(1.0)  # the stems are decoded and the lanes drawn
    run.step("take")
    # Keys: the take opens on its first lane (drums), M mutes it; Down to bass, S solos it
    # and S releases it again, so the mutes are as they were: only the bass is heard.
    for key in ("m", "Down", "s"):
        run.desktop.key(key)
        time.sleep(0.2)
    run.step("take-bass-soloed")
    run.desktop.key("s")
    run.desktop.key("space")
    # The bass enters where it did in the generated sound, after the silence its trimming
    # took off.
    wait_for("the bass heard", lambda: run.desktop.loudness() > 0.001)
    run.step("take-playing")
    run.desktop.key("space")

    run.desktop.key("ctrl+e")
    wait_for("the mix's save panel",
             lambda: run.desktop.windows(pid=run.app.process.pid, name="^Save Audio File$"))
    time.sleep(0.5)
    run.desktop.key("alt+s")
    wait_for("the mix's save panel to close",
             lambda: not run.desktop.windows(pid=run.app.process.pid, name="^Save Audio File$"))
    mixes = wait_for("the exported mix", lambda: [
        os.path.join(folder, name)
        for folder, _, names in os.walk(run.app.home)
        for name in names if "_mix_" in name and name.endswith(".wav")
    ])
    # The drums are muted: the mix is the bass alone (as much sound over time as its stem),
    # and clearly not both.
    by_part = {sound["prompt"].rsplit(" - ", 1)[1]: sound["path"] for sound in sounds}
    mix, bass, drums = energy(mixes[0]), energy(by_part["Bass"]), energy(by_part["Drums"])
    check(drums > 0.2 * bass, f"the drums are too quiet to tell the mix apart ({drums}, {bass})")
    check(abs(mix - bass) < 0.05 * bass, f"the mix holds {mix}, the bass alone {bass}")
    run.step("take-exported")

    # Nobody gives the window the keyboard back after the panel closed (no window manager).
    run.desktop.focus(run.window)
    run.desktop.key("Escape")
    run.see("the list back", run.stored_cards(2))
    run.step("take-closed")


def export(run: Run, sounds):
    screen = run.see("two cards", run.stored_cards(2))
    run.click(screen.cards[0].save)
    dialog = wait_for(
        "the save panel",
        lambda: run.desktop.windows(pid=run.app.process.pid, name="^Save Audio File$"),
    )[0]
    time.sleep(0.5)  # the panel lists its folder after it is mapped
    x, y, width, _ = run.desktop.geometry(dialog)
    # The panel's "Create New Folder" tool button, fourth of the five at its top right.
    run.desktop.click(x + width - 78 * run.scale, y + 22 * run.scale)
    time.sleep(0.5)
    run.desktop.type("Exports")
    run.desktop.key("Return")  # ends the new folder's name
    time.sleep(0.3)
    run.desktop.key("Return")  # opens it
    time.sleep(0.3)
    run.keep(run.desktop.screenshot(dialog), "save-panel")
    run.desktop.key("alt+s")
    wait_for("the save panel to close",
             lambda: not run.desktop.windows(pid=run.app.process.pid, name="^Save Audio File$"))
    stored = sounds[0]
    copies = [
        os.path.join(folder, stored["file"])
        for folder, _, names in os.walk(run.app.home)
        if os.path.basename(folder) == "Exports" and stored["file"] in names
    ]
    check(copies, f"no copy of {stored['file']} in a new Exports folder")
    check(filecmp.cmp(copies[0], stored["path"], shallow=False), "the copy differs")
    check(os.path.exists(stored["path"]), "saving moved the stored file")
    run.park_pointer()
    run.step("saved")


def delete(run: Run, sounds):
    screen = run.see("two cards", run.stored_cards(2))
    run.click(screen.cards[1].delete)
    run.park_pointer()
    run.see("one card left", run.stored_cards(1))
    left = run.library()
    check([sound["file"] for sound in left] == [sounds[0]["file"]], f"library {left}")
    check(not os.path.exists(sounds[1]["path"]), "the deleted sound is still on disk")
    sidecar = os.path.splitext(sounds[1]["path"])[0] + ".json"
    check(not os.path.exists(sidecar), "the deleted sound's sidecar is still on disk")
    run.step("deleted")


def sign_out_and_in(run: Run):
    screen = run.see("the composer", run.composer(lambda s: s.sign_out))
    run.click(screen.sign_out)
    run.park_pointer()
    # A fresh card: empty fields, so the button is disabled.
    run.see("a fresh sign-in card",
            run.sign_in_screen(lambda s: not s.button_enabled and s.error is None))
    run.step("signed-out")
    run.sign_in_as(EMAIL, "wrong password", expect_error=True)
    run.step("wrong-password")
    run.sign_in_as(EMAIL, PASSWORD)
    run.see("the library kept", run.stored_cards(1))
    check(len(run.library()) == 1, "the library changed over sign-out")
    run.step("signed-in-again")


def quit_app(run: Run):
    run.desktop.close_window(run.window)
    status = run.app.wait_exit("quorvel to end after its window closed")
    check(status == 0, f"quorvel ended with status {status}")


def journey(run: Run, options):
    sign_up(run)
    compose(run)
    sounds = create(run)
    play(run)
    take(run, sounds)
    export(run, sounds)
    delete(run, sounds)
    sign_out_and_in(run)
    quit_app(run)


if __name__ == "__main__":
    sys.exit(main(journey, __doc__))
