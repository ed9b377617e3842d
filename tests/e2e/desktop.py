"""A private desktop for driving a program as a person would: an X server (Xvfb) on a free
display, a sound server (PulseAudio with one null sink) in its own runtime folder, real
input events through xdotool, and screenshots read straight from the screen memory that
Xvfb keeps in a file (-fbdir), which takes milliseconds where a capture over the X
protocol takes seconds.

Everything started here is stopped by `close()`, also when a step failed half-way; the
`Desktop` is a context manager for that reason. Only the standard library is used.
"""

import contextlib
import os
import re
import shutil
import socket
import signal
import struct
import subprocess
import tempfile
import threading
import time
import zlib

# How long a wait for something a person would see may take before the step fails. Long
# enough for a loaded CI machine; the waits return as soon as the condition holds.
PATIENCE = 45.0


class StepFailed(AssertionError):
    pass


def wait_for(what, condition, timeout=PATIENCE, interval=0.1):
    """Polls `condition` until it returns something true and returns that; fails the step
    with `what` in the message once `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise StepFailed(f"waited {timeout:.0f} s for {what}")
        time.sleep(interval)


class Screenshot:
    """A picture of the screen or a window: `width` x `height` pixels of four bytes each,
    red, green and blue at the byte offsets `order` within a pixel."""

    def __init__(self, width, height, pixels, order=(2, 1, 0)):
        self.width, self.height, self.pixels, self.order = width, height, pixels, order

    @staticmethod
    def from_xwd(file, region=None):
        """Reads the part `region` (x, y, width, height; all of it when None) of the XWD
        picture that Xvfb keeps of its screen at 32 bits per pixel."""
        fields = struct.unpack(">25I", file.read(100))
        header_size, width, height = fields[0], fields[4], fields[5]
        byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
        if bits_per_pixel != 32:
            raise ValueError(f"unexpected screen format: {bits_per_pixel} bits per pixel")
        x, y, w, h = region or (0, 0, width, height)
        x, y = max(0, x), max(0, y)
        w, h = min(w, width - x), min(h, height - y)
        file.seek(header_size + fields[19] * 12 + y * bytes_per_line)
        rows = file.read(h * bytes_per_line)
        pixels = b"".join(
            rows[row * bytes_per_line + x * 4 : row * bytes_per_line + (x + w) * 4]
            for row in range(h)
        )
        # Little-endian words hold blue, green, red, padding; big-endian ones the reverse.
        return Screenshot(w, h, pixels, (2, 1, 0) if byte_order == 0 else (1, 2, 3))

    def pixel(self, x, y):
        """The (red, green, blue) of the pixel at `x`, `y`, 0 to 255 each."""
        x, y = int(x), int(y)
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise StepFailed(f"pixel ({x}, {y}) outside the {self.width}x{self.height} picture")
        offset = (y * self.width + x) * 4
        return tuple(self.pixels[offset + channel] for channel in self.order)

    def row(self, y, x0=0, x1=None):
        """The colours of row `y` from `x0` up to `x1` (excluded)."""
        x0, x1 = max(0, int(x0)), min(self.width, self.width if x1 is None else int(x1))
        start = (int(y) * self.width + x0) * 4
        return self._colours(self.pixels[start : start + (x1 - x0) * 4])

    def column(self, x, y0=0, y1=None):
        """The colours of column `x` from `y0` down to `y1` (excluded)."""
        y0, y1 = max(0, int(y0)), min(self.height, self.height if y1 is None else int(y1))
        stride = self.width * 4
        start = y0 * stride + int(x) * 4
        picked = bytearray(4 * (y1 - y0))
        for channel in range(4):
            picked[channel::4] = self.pixels[start + channel : y1 * stride : stride][: y1 - y0]
        return self._colours(bytes(picked))

    def _colours(self, pixels):
        red, green, blue = self.order
        return list(zip(pixels[red::4], pixels[green::4], pixels[blue::4]))

    def save_png(self, path):
        def chunk(kind, body):
            crc = zlib.crc32(kind + body) & 0xFFFFFFFF
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)

        red, green, blue = self.order
        rgb = bytearray(self.width * self.height * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = (
            self.pixels[red::4], self.pixels[green::4], self.pixels[blue::4],
        )
        stride = self.width * 3
        raw = b"".join(
            b"\x00" + rgb[row * stride : (row + 1) * stride] for row in range(self.height)
        )
        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as file:
            file.write(b"\x89PNG\r\n\x1a\n")
            file.write(chunk(b"IHDR", header))
            file.write(chunk(b"IDAT", zlib.compress(bytes(raw), 3)))
            file.write(chunk(b"IEND", b""))


def grey(value):
    """The 8-bit RGB of an opaque grey given from 0 to 1."""
    level = int(round(value * 255))
    return (level, level, level)


def rgb(red, green, blue):
    return tuple(int(round(channel * 255)) for channel in (red, green, blue))


def close_to(colour, expected, tolerance=6):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class Desktop:
    """Xvfb, PulseAudio and the tools that talk to them, all private to one test run."""

    def __init__(self, width=1600, height=1200, log=print, accessibility=False):
        """With `accessibility`, the desktop also has a session bus of its own and the
        accessibility bus that screen readers talk to programs over (AT-SPI)."""
        self.log = log
        self.folder = tempfile.mkdtemp(prefix="quorvel-e2e-")
        self._processes = []
        self._groups = set()
        self.session_bus = None
        try:
            self.display = self._start_x(width, height)
            self.pulse_server = self._start_pulse()
            if accessibility:
                self.session_bus = self._start_session_bus()
                self._start_accessibility_bus()
        except BaseException:
            self.close()
            raise

    # -- life cycle ---------------------------------------------------------------------

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def spawn(self, arguments, log_name, env=None, stdin=subprocess.DEVNULL, **options):
        """Starts a process that `close()` stops; its output goes to a log file in the
        desktop's folder."""
        log = open(os.path.join(self.folder, log_name), "wb")
        process = subprocess.Popen(
            arguments,
            env=env if env is not None else self.environment(),
            stdin=stdin,
            stdout=log,
            stderr=subprocess.STDOUT,
            start_new_session=True,
            **options,
        )
        log.close()
        self._processes.append(process)
        return process

    def spawn_group(self, arguments, log_name, env=None):
        """Starts a process like `spawn` whose children (which it starts and may leave
        behind, like the buses' activated services) are stopped with it."""
        process = self.spawn(arguments, log_name, env=env)
        self._groups.add(process.pid)
        return process

    def spawn_piped(self, arguments, on_line):
        """Starts a process like `spawn` and calls `on_line` from a reader thread with each
        line of its output as it arrives."""
        process = subprocess.Popen(
            arguments, env=self.environment(), stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, start_new_session=True, text=True, bufsize=1,
        )
        self._processes.append(process)
        threading.Thread(
            target=lambda: [on_line(line.rstrip("\n")) for line in process.stdout], daemon=True
        ).start()
        return process

    def stop(self, process, grace=5.0):
        """Ends one process started here: SIGTERM, then SIGKILL after `grace` seconds."""
        if process.pid in self._groups:
            # The process leads a group of its own (start_new_session): its children go
            # with it.
            self._groups.discard(process.pid)
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGTERM)
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if process in self._processes:
            self._processes.remove(process)

    def close(self):
        for process in reversed(list(self._processes)):
            with contextlib.suppress(Exception):
                self.stop(process)
        shutil.rmtree(self.folder, ignore_errors=True)

    def log_text(self, log_name):
        with contextlib.suppress(OSError), open(os.path.join(self.folder, log_name), "rb") as f:
            return f.read().decode("utf-8", "replace")
        return ""

    # -- servers ------------------------------------------------------------------------

    def environment(self, **extra):
        """The environment of a process on this desktop: its display and sound server, and
        no way to reach the desktop session of whoever runs the test."""
        env = {
            key: value
            for key, value in os.environ.items()
            if not key.startswith(("QT_", "XDG_", "DBUS_", "PULSE_", "WAYLAND_"))
            and key not in ("DISPLAY", "XAUTHORITY", "DESKTOP_SESSION", "GTK_MODULES")
        }
        env.update(DISPLAY=self.display, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        if getattr(self, "pulse_server", None):
            env["PULSE_SERVER"] = self.pulse_server
        if getattr(self, "session_bus", None):
            env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        env.update(extra)
        return env

    def _start_x(self, width, height):
        read_end, write_end = os.pipe()
        arguments = [
            "Xvfb",
            "-displayfd",
            str(write_end),
            "-screen",
            "0",
            f"{width}x{height}x24",
            "-nolisten",
            "tcp",
            "-noreset",
            "-fbdir",
            self.folder,
        ]
        log = open(os.path.join(self.folder, "xvfb.log"), "wb")
        process = subprocess.Popen(
            arguments, pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL, start_new_session=True,
        )
        log.close()
        os.close(write_end)
        self._processes.append(process)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            # Xvfb writes the display number once it accepts connections.
            while not number.endswith(b"\n"):
                piece = pipe.read(1)
                if not piece:
                    raise StepFailed("Xvfb did not start:\n" + self.log_text("xvfb.log"))
                number += piece
        return ":" + number.decode().strip()

    def _start_pulse(self):
        runtime = os.path.join(self.folder, "pulse")
        home = os.path.join(runtime, "home")
        os.makedirs(home, mode=0o700)
        env = self.environment(
            HOME=home, XDG_RUNTIME_DIR=runtime, PULSE_RUNTIME_PATH=runtime,
            XDG_CONFIG_HOME=os.path.join(home, ".config"),
        )
        env.pop("DISPLAY")  # no X11 bell or D-Bus autolaunch for the sound server
        # Without --system the daemon warns when run as root but works; the null sink is
        # the only output, and anonymous access spares every client a shared cookie.
        self.spawn(
            [
                "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=no",
                "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
                "-L", "module-null-sink sink_name=quorvel_e2e",
                "-L", f"module-native-protocol-unix auth-anonymous=1 socket={runtime}/native",
                "-L", "module-always-sink",
            ],
            "pulseaudio.log",
            env=env,
        )
        server = f"unix:{runtime}/native"
        wait_for(
            "the sound server",
            lambda: subprocess.run(
                ["pactl", "info"], env=self.environment(PULSE_SERVER=server),
                capture_output=True,
            ).returncode == 0,
            interval=0.05,
        )
        return server

    def _start_session_bus(self):
        """A D-Bus session bus private to this desktop; its address is in the environment of
        every process started here from then on."""
        socket_path = os.path.join(self.folder, "session-bus")
        address = f"unix:path={socket_path}"
        self.spawn_group(
            ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={address}"],
            "session-bus.log",
            env=self.environment(XDG_RUNTIME_DIR=self._runtime("bus-runtime")),
        )
        wait_for("the session bus", lambda: os.path.exists(socket_path), interval=0.05)
        return address

    def _start_accessibility_bus(self):
        """The accessibility bus launcher on the session bus: it starts the accessibility
        bus at once and names it on the X server's root window (AT_SPI_BUS) and as
        org.a11y.Bus; the registry daemon starts on that bus when first asked for."""
        self.spawn_group(
            ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
            "at-spi-bus.log",
            env=self.environment(XDG_RUNTIME_DIR=self._runtime("bus-runtime")),
        )

        def announced():
            result = subprocess.run(
                ["xprop", "-root", "AT_SPI_BUS"], env=self.environment(),
                capture_output=True, text=True,
            )
            return "unix:" in result.stdout

        wait_for("the accessibility bus", announced, interval=0.05)

    def _runtime(self, name):
        folder = os.path.join(self.folder, name)
        os.makedirs(folder, mode=0o700, exist_ok=True)
        return folder

    # -- the sound server ---------------------------------------------------------------

    def pactl(self, *arguments):
        result = subprocess.run(
            ["pactl", *arguments], env=self.environment(), capture_output=True, text=True
        )
        if result.returncode != 0:
            raise StepFailed(f"pactl {' '.join(arguments)}: {result.stderr.strip()}")
        return result.stdout

    def playing_streams(self):
        """The streams the sound server is playing now (not corked), as property dicts."""
        streams, current = [], None
        for line in self.pactl("list", "sink-inputs").splitlines():
            if line.startswith("Sink Input #"):
                current = {"index": line.split("#", 1)[1]}
                streams.append(current)
            elif current is not None and ":" in line:
                key, _, value = line.strip().partition(":")
                current.setdefault(key.strip(), value.strip())
            elif current is not None and "=" in line:
                key, _, value = line.strip().partition("=")
                current.setdefault(key.strip(), value.strip().strip('"'))
        return [stream for stream in streams if stream.get("Corked") == "no"]

    def loudness(self, seconds=0.3):
        """Root mean square of what the null sink plays during `seconds`, from 0 to 1, as
        recorded from its monitor."""
        rate = 8000
        process = subprocess.Popen(
            ["parec", "--device=quorvel_e2e.monitor", "--format=s16le", f"--rate={rate}",
             "--channels=1", "--latency-msec=20", "--raw"],
            env=self.environment(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
        )
        wanted, data = int(rate * seconds) * 2, b""
        try:
            while len(data) < wanted:
                piece = process.stdout.read1(wanted - len(data))
                if not piece:
                    break
                data += piece
        finally:
            process.terminate()
            process.wait()
        samples = struct.unpack(f"<{len(data) // 2}h", data[: len(data) // 2 * 2])
        if not samples:
            return 0.0
        return (sum(s * s for s in samples) / len(samples)) ** 0.5 / 32768.0

    # -- windows and input --------------------------------------------------------------

    def xdotool(self, *arguments, check=True):
        result = subprocess.run(
            ["xdotool", *map(str, arguments)], env=self.environment(),
            capture_output=True, text=True,
        )
        if check and result.returncode != 0:
            raise StepFailed(f"xdotool {' '.join(map(str, arguments))}: {result.stderr.strip()}")
        return result.stdout

    def windows(self, pid=None, name=None):
        """Visible windows of a process and/or with a title matching `name` (a regular
        expression), in stacking order."""
        arguments = ["search", "--onlyvisible"]
        arguments += ["--pid", pid] if pid is not None else ["--class", "."]
        found = self.xdotool(*arguments, check=False).split()
        if name is None:
            return found
        pattern = re.compile(name)
        return [window for window in found if pattern.search(self.title(window))]

    def geometry(self, window):
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value)
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def title(self, window):
        """The window's title; empty for a window that has gone meanwhile."""
        return self.xdotool("getwindowname", window, check=False).rstrip("\n")

    def size_hints(self, window):
        """The minimum size the program asks window managers to keep, as (width, height)."""
        result = subprocess.run(
            ["xprop", "-id", window, "WM_NORMAL_HINTS"], env=self.environment(),
            capture_output=True, text=True,
        )
        for line in result.stdout.splitlines():
            if "minimum size:" in line:
                words = line.split("minimum size:")[1].split()
                return int(words[0]), int(words[2])
        return None

    def screenshot(self, window=None):
        """The screen as it is now, or the part of it that `window` covers."""
        region = None if window is None else self.geometry(window)
        with open(os.path.join(self.folder, "Xvfb_screen0"), "rb") as file:
            return Screenshot.from_xwd(file, region)

    def click(self, x, y, button=1, repeat=1):
        self.move(x, y)
        self.xdotool("click", "--repeat", repeat, "--delay", 80, button)

    def pointer(self):
        values = dict(
            line.partition("=")[::2]
            for line in self.xdotool("getmouselocation", "--shell").splitlines()
        )
        return int(values["X"]), int(values["Y"])

    def move(self, x, y):
        # `mousemove --sync` waits for the pointer to move, which it never does when it
        # is already there.
        if self.pointer() != (int(x), int(y)):
            self.xdotool("mousemove", "--sync", int(x), int(y))

    def drag(self, start, end, steps=12):
        """Presses at `start`, moves in `steps` small moves to `end` and releases there."""
        self.move(*start)
        self.xdotool("mousedown", 1)
        for step in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * step / steps
            y = start[1] + (end[1] - start[1]) * step / steps
            self.move(x, y)
            time.sleep(0.01)
        self.xdotool("mouseup", 1)

    def type(self, text):
        self.xdotool("type", "--delay", 15, "--", text)

    def key(self, *keys):
        self.xdotool("key", "--delay", 30, *keys)

    def focus(self, window):
        # No window manager runs here: focus is set directly on the window.
        self.xdotool("windowfocus", "--sync", window, check=False)

    def resize(self, window, width, height):
        self.xdotool("windowsize", "--sync", window, int(width), int(height), check=False)

    def close_window(self, window):
        """Asks a window to close the way a window manager's close button does: a
        WM_DELETE_WINDOW client message, sent over a plain X11 connection."""
        number = self.display.lstrip(":").split(".")[0]
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as connection:
            connection.connect(f"/tmp/.X11-unix/X{number}")
            connection.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
            head = _receive(connection, 8)
            if head[0] != 1:
                raise StepFailed("the X server refused a connection")
            _receive(connection, struct.unpack("<H", head[6:8])[0] * 4)

            def atom(name):
                data = name.encode()
                padding = (4 - len(data) % 4) % 4
                connection.sendall(
                    struct.pack("<BBHHxx", 16, 0, 2 + (len(data) + padding) // 4, len(data))
                    + data + b"\0" * padding
                )
                reply = _receive(connection, 32)
                if reply[0] != 1:
                    raise StepFailed(f"the X server did not name the atom {name}")
                return struct.unpack("<I", reply[8:12])[0]

            protocols, delete = atom("WM_PROTOCOLS"), atom("WM_DELETE_WINDOW")
            target = int(window)
            event = struct.pack("<BBHII5I", 33, 32, 0, target, protocols, delete, 0, 0, 0, 0)
            connection.sendall(struct.pack("<BBHII", 25, 0, 11, target, 0) + event)
            # A round trip (GetInputFocus) makes sure the server has taken the event.
            connection.sendall(struct.pack("<BxH", 43, 1))
            _receive(connection, 32)


def _receive(connection, size):
    data = b""
    while len(data) < size:
        piece = connection.recv(size - len(data))
        if not piece:
            raise StepFailed("the X server closed the connection")
        data += piece
    return data
