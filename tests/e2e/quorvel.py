"""Quorvel on a private desktop: the development server, the `quorvel` program in a home
folder of its own, and the command-line companion looking at the same home folder, the way
a person would check the files on disk."""

import json
import os
import shlex
import subprocess
import time

from desktop import StepFailed, wait_for


class Programs:
    """Where the build put the three programs."""

    def __init__(self, app, server, cli):
        self.app, self.server, self.cli = app, server, cli


class DevServer:
    """The development server on a free port of 127.0.0.1, with an optional list of fault
    options (see `quorvel-devserver --help`)."""

    def __init__(self, desktop, program, options=(), timed=False):
        """With `timed`, every request line of the server's output is kept with the
        monotonic time it arrived at, in `timeline`."""
        self.desktop = desktop
        folder = os.path.join(desktop.folder, "server")
        os.makedirs(folder)
        env_file = os.path.join(folder, "env")
        command = [program, "--data", os.path.join(folder, "data"), "--env-file", env_file,
                   *options]
        self.timeline = []
        if timed:
            self.process = desktop.spawn_piped(command, self._timestamp)
        else:
            # The server reads commands from standard input; an open pipe keeps it listening.
            self.process = desktop.spawn(command, "server.log", stdin=subprocess.PIPE)
        wait_for("the development server", lambda: self._started(env_file))
        self.environment = {}
        with open(env_file) as file:
            for line in file:
                words = shlex.split(line)
                if len(words) == 2 and words[0] == "export" and "=" in words[1]:
                    name, _, value = words[1].partition("=")
                    self.environment[name] = value

    def _timestamp(self, line):
        self.timeline.append((time.monotonic(), line))

    def _started(self, env_file):
        if self.process.poll() is not None:
            raise StepFailed("the development server ended:\n" + self.desktop.log_text("server.log"))
        return os.path.exists(env_file) and os.path.getsize(env_file) > 0

    def requests(self, route_word):
        """How many request lines of the server's log mention `route_word`."""
        return sum(route_word in line for line in self.desktop.log_text("server.log").splitlines())


class Quorvel:
    """One user's machine: a home folder with documents and settings, the program running
    in it and the companion reading from it."""

    def __init__(self, desktop, programs, server, scale=1):
        self.desktop, self.programs, self.server, self.scale = desktop, programs, server, scale
        # Whether the program offers its controls to screen readers: only on a desktop
        # with an accessibility bus.
        self.accessible = desktop.session_bus is not None
        self.home = os.path.join(desktop.folder, "home")
        for folder in (".config", ".local/share", ".cache", "tmp", "runtime"):
            os.makedirs(os.path.join(self.home, folder), mode=0o700, exist_ok=True)
        self.process = None
        self.launches = 0

    @property
    def documents(self):
        return os.path.join(self.home, "Documents")

    @property
    def sound_folder(self):
        return os.path.join(self.documents, "Quorvel")

    def environment(self, **extra):
        return self.desktop.environment(
            HOME=self.home,
            XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
            XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
            XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
            XDG_RUNTIME_DIR=os.path.join(self.home, "runtime"),
            TMPDIR=os.path.join(self.home, "tmp"),
            **self.server.environment,
            **extra,
        )

    # -- the program --------------------------------------------------------------------

    def launch(self):
        """Starts the program and returns its main window once it is on screen."""
        self.launches += 1
        self.log_name = f"quorvel-{self.launches}.log"
        self.process = self.desktop.spawn(
            [self.programs.app],
            self.log_name,
            cwd=self.home,
            env=self.environment(
                # The other tests of the suite run with the offscreen platform; this one
                # needs the X server.
                QT_QPA_PLATFORM="xcb",
                QT_SCALE_FACTOR=str(self.scale),
                QT_AUTO_SCREEN_SCALE_FACTOR="0",
                QT_LOGGING_RULES="qt.qpa.*=false",
                **(
                    # Qt registers on the accessibility bus when a screen reader says it
                    # runs; none does here, so it is told to always.
                    {"QT_ACCESSIBILITY": "1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
                    if self.accessible
                    else {"QT_ACCESSIBILITY": "0"}
                ),
            ),
        )
        self.started_at = time.monotonic()
        return wait_for("the Quorvel window", self.main_window)

    def main_window(self):
        if self.process.poll() is not None:
            raise StepFailed(
                f"quorvel ended with status {self.process.returncode}:\n" + self.output()
            )
        windows = [
            window
            for window in self.desktop.windows(pid=self.process.pid)
            if self.desktop.title(window) != "Save Audio File"
        ]
        return windows[0] if windows else None

    def output(self):
        return self.desktop.log_text(self.log_name)

    def wait_exit(self, what="quorvel to end"):
        wait_for(what, lambda: self.process.poll() is not None)
        return self.process.returncode

    # -- the companion ------------------------------------------------------------------

    def cli(self, *arguments, stdin=None):
        return subprocess.run(
            [self.programs.cli, *arguments],
            env=self.environment(QT_QPA_PLATFORM="offscreen"),
            input=stdin,
            capture_output=True,
            text=True,
        )

    def library(self):
        """The signed-in user's sounds as `quorvel-cli list --json` reports them."""
        result = self.cli("list", "--json")
        if result.returncode != 0:
            raise StepFailed(f"quorvel-cli list: {result.stderr.strip()}")
        return json.loads(result.stdout)

    def files_on_disk(self):
        if not os.path.isdir(self.sound_folder):
            return []
        return sorted(os.listdir(self.sound_folder))
