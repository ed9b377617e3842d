"""The steps a person takes in Quorvel, each checked by what the window shows, the sound
server plays and the files on disk, with a screenshot per step."""

import argparse
import contextlib
import json
import os
import time
import traceback

from desktop import Desktop, StepFailed, wait_for
from quorvel import DevServer, Programs, Quorvel
from screens import ComposerScreen, SignInScreen

# The window size the scenarios work at, in points: the composer's whole column fits.
WINDOW = (1200, 1100)
PASSWORD = "correct horse 42"


def arguments(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--programs", required=True, help="programs.json of the build")
    parser.add_argument("--shots", help="folder for a screenshot of every step")
    parser.add_argument("--scale", type=float, default=1.0, help="QT_SCALE_FACTOR")
    return parser.parse_args()


def programs(path):
    with open(path) as file:
        paths = json.load(file)
    return Programs(paths["app"], paths["server"], paths["cli"])


class Run:
    """One scenario: the desktop, the server, the program and the numbered screenshots."""

    def __init__(self, programs, shots=None, scale=1.0, server_options=(), timed=False,
                 accessibility=False):
        self.started = time.monotonic()
        self.scale = scale
        self.shots = shots
        self.count = 0
        if shots:
            os.makedirs(shots, exist_ok=True)
            for name in os.listdir(shots):
                if name.endswith(".png"):
                    os.remove(os.path.join(shots, name))
        width, height = (int(side * scale) + 200 for side in WINDOW)
        self.desktop = Desktop(width, height, accessibility=accessibility)
        try:
            self.server = DevServer(self.desktop, programs.server, server_options, timed)
            self.app = Quorvel(self.desktop, programs, self.server, scale)
        except BaseException:
            self.desktop.close()
            raise
        self.window = None

    def close(self):
        self.desktop.close()

    def report_failure(self):
        """Prints what helps to see why a step failed: the program's output and the tail of
        the server's log."""
        print("--- quorvel output:")
        print(self.app.output() if self.app.process else "(not started)")
        print("--- development server log (tail):")
        print("\n".join(self.desktop.log_text("server.log").splitlines()[-30:]))

    # -- looking --------------------------------------------------------------------------

    def park_pointer(self):
        """Moves the pointer off the window, so that no hover look and no cursor (which
        Xvfb draws into the screen) is in the picture."""
        x, y, width, height = self.desktop.geometry(self.window)
        self.desktop.move(x + width + 50, y + height + 50)

    def look(self):
        return self.desktop.screenshot(self.window)

    def step(self, name):
        """A screenshot of the window for people to look at, numbered in step order."""
        self.park_pointer()
        return self.keep(self.look(), name)

    def keep(self, shot, name):
        self.count += 1
        if self.shots:
            shot.save_png(os.path.join(self.shots, f"{self.count:02d}-{name}.png"))
        print(f"step {self.count:2d} at {time.monotonic() - self.started:5.1f} s: {name}",
              flush=True)
        return shot

    def see(self, what, read, timeout=None):
        """Waits until `read(screenshot)` returns something true and returns that. A screen
        that does not read (StepFailed while parsing) counts as not there yet."""
        last = []

        def attempt():
            try:
                return read(self.look())
            except StepFailed as problem:
                last[:] = [problem]
                return None

        try:
            return wait_for(what, attempt, **({"timeout": timeout} if timeout else {}))
        except StepFailed as problem:
            detail = f" (last reading: {last[0]})" if last else ""
            raise StepFailed(f"{problem}{detail}") from None

    def sign_in_screen(self, condition=lambda screen: True):
        def read(shot):
            screen = SignInScreen(shot, self.scale)
            return screen if condition(screen) else None

        return read

    def composer(self, condition=lambda screen: True, full=True):
        def read(shot):
            screen = ComposerScreen(shot, self.scale, full)
            return screen if condition(screen) else None

        return read

    # -- acting ---------------------------------------------------------------------------

    def at(self, point):
        """Screen coordinates of a point of the window."""
        x, y, _, _ = self.desktop.geometry(self.window)
        return x + point[0], y + point[1]

    def click(self, point):
        self.desktop.click(*self.at(point))

    def launch(self):
        self.window = self.app.launch()
        self.desktop.resize(self.window, WINDOW[0] * self.scale, WINDOW[1] * self.scale)
        return self.window

    def fill_field(self, screen, band, text):
        """Clicks into a field, empties it and types `text`."""
        self.click(screen.field_point(band))
        self.desktop.key("ctrl+a", "BackSpace")
        self.desktop.type(text)

    def sign_in_as(self, email, password, expect_error=False, full=True):
        """Fills the card and submits it; returns the screen that follows: the sign-in
        card with its error line, or the composer."""
        screen = self.see("the sign-in card", self.sign_in_screen())
        self.fill_field(screen, screen.email, email)
        self.fill_field(screen, screen.password, password)
        if screen.repeat:
            self.fill_field(screen, screen.repeat, password)
        screen = self.see(
            "the submit button enabled", self.sign_in_screen(lambda s: s.button_enabled)
        )
        self.park_pointer()
        self.click((screen.centre_x, (screen.button[0] + screen.button[1]) / 2))
        if expect_error:
            return self.see("the error line", self.sign_in_screen(lambda s: s.error))
        return self.see("the composer", self.composer(full=full))

    def select_key(self, name):
        screen = self.see("the composer", self.composer())
        self.click(screen.key_point(name))
        self.park_pointer()
        return self.see(f"key {name} selected", self.composer(lambda s: s.key_selected(name)))

    def toggle_stem(self, stem, selected=True):
        screen = self.see("the composer", self.composer())
        self.click(screen.stem_point(stem))
        self.park_pointer()
        return self.see(
            f"part {stem} {'selected' if selected else 'cleared'}",
            self.composer(lambda s: s.stem_selected(stem) == selected),
        )

    def set_tempo(self, bpm):
        """Drags the slider's thumb to the place of `bpm` on the 60...200 track."""
        screen = self.see("the composer", self.composer())
        left, right, y = screen.track_span()
        start = screen.thumb_x()
        if start is None:
            raise StepFailed("no slider thumb on the tempo track")
        target = left + (right - left) * (bpm - 60) / 140
        self.desktop.drag(self.at((start, y)), self.at((target, y)))
        self.park_pointer()
        return self.see(
            f"the thumb at {bpm} BPM",
            self.composer(lambda s: abs((s.thumb_x() or -99) - target) <= 3 * self.scale),
        )

    def type_description(self, text):
        screen = self.see("the composer", self.composer())
        self.click((240 * self.scale, (screen.editor[0] + screen.editor[1]) / 2))
        self.desktop.type(text)

    def create(self):
        screen = self.see("Create ready", self.composer(lambda s: s.create_enabled))
        self.click(screen.create_point())
        self.park_pointer()

    def stored_cards(self, count):
        return self.composer(
            lambda s: len(s.cards) == count
            and not any(card.processing for card in s.cards)
            and not s.create_generating
        )

    def library(self):
        return self.app.library()


def main(scenario, description):
    """Runs `scenario(run, options)` and reports a failing step with the program's output;
    exit status 0 on success, 1 on a failed step."""
    options = arguments(description)
    started = time.monotonic()
    run = Run(programs(options.programs), options.shots, options.scale,
              getattr(scenario, "server_options", ()),
              accessibility=getattr(scenario, "accessibility", False))
    try:
        scenario(run, options)
    except Exception:
        traceback.print_exc()
        if run.shots:
            with contextlib.suppress(Exception):
                run.step("failed")
        run.report_failure()
        return 1
    finally:
        run.close()
    print(f"passed in {time.monotonic() - started:.1f} s")
    return 0

