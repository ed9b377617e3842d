"""What a person sees on Quorvel's two screens, read from screenshots of its window.

Horizontal places come from the screens' layout numbers (the composer column is 480 points
wide, the sign-in card's column 360 points, cards stand 16 points from the list's sides,
...). Vertical places depend on the font's line heights, so they are found by walking down
a column of pixels at a known x and reading the bands of colour the layout puts there.
All positions are in window pixels: layout points times the scale factor.
"""

from desktop import StepFailed, close_to, grey, rgb

INK = grey(0.145)  # the dark grey of buttons, selected controls and filled bars
CARD_FILL = rgb(0.99, 0.99, 0.98)  # sign-in card
ERROR_FILL_SIGN_IN = rgb(1.0, 0.95, 0.95)
ERROR_FILL_COMPOSER = rgb(0.98, 0.95, 0.95)
WHITE = (255, 255, 255)


def neutral(colour, tolerance=2):
    return max(colour) - min(colour) <= tolerance


def bands(pixels, match, minimum=1):
    """The runs of consecutive positions in `pixels` (a list of colours) where `match`
    holds, at least `minimum` long, as (start, end) with `end` excluded."""
    runs, start = [], None
    for position, colour in enumerate(pixels + [None]):
        hit = colour is not None and match(colour)
        if hit and start is None:
            start = position
        elif not hit and start is not None:
            if position - start >= minimum:
                runs.append((start, position))
            start = None
    return runs


def is_colour(expected, tolerance=3):
    return lambda colour: close_to(colour, expected, tolerance)


def middle(band):
    return (band[0] + band[1]) / 2


class SignInScreen:
    """The sign-in card: two fields (three when creating an account: the password is
    repeated), an optional error line, the submit button and the mode switch, found along a
    column just inside the card's left edge."""

    def __init__(self, shot, scale):
        self.shot, self.scale = shot, scale
        self.centre_x = shot.width / 2
        self.left = self.centre_x - 180 * scale  # the card column's left edge
        x = self.left + 5 * scale  # inside the fields' left padding, clear of any text
        column = shot.column(int(x))
        fields = bands(column, is_colour(WHITE, 1), int(28 * scale))
        errors = bands(column, is_colour(ERROR_FILL_SIGN_IN, 2), int(20 * scale))
        buttons = bands(
            column,
            lambda c: close_to(c, INK, 4) or close_to(c, grey(0.92), 2),
            int(34 * scale),
        )
        if len(fields) not in (2, 3) or len(buttons) != 1:
            raise StepFailed(
                f"no sign-in card at x={x:.0f}: fields {fields}, buttons {buttons}"
            )
        self.email, self.password = fields[:2]
        self.repeat = fields[2] if len(fields) == 3 else None
        self.error = errors[0] if errors else None
        self.button = buttons[0]
        self.button_enabled = close_to(shot.pixel(x, middle(self.button)), INK, 4)
        # The mode switch is the line of text 20 points under the button.
        self.switch_y = self.button[1] + 27 * scale

    def field_point(self, band):
        return (self.centre_x, middle(band))


class ComposerScreen:
    """The composer: header bar, the composer column (480 points) and the library column."""

    def __init__(self, shot, scale, full=True):
        """`full` reads the composer's controls and the library's cards too; without it
        only the header bar, as when the window is too small to show the whole column."""
        self.shot, self.scale = shot, scale
        s = scale
        self.width, self.height = shot.width, shot.height
        # The header bar is white from the top down to its hairline; the composer column
        # below it starts with its blue gradient.
        left_edge = shot.column(int(8 * s))
        header = bands(left_edge[: int(200 * s)], lambda c: c[2] - c[0] >= 8)
        white_top = bands(left_edge[: int(200 * s)], is_colour(WHITE, 2))
        if not header or not white_top or white_top[0][0] != 0 or header[0][0] < 50 * s:
            raise StepFailed("no composer column under a white header bar")
        self.header_bottom = header[0][0]
        # The Sign Out button: the dark rounded rectangle at the right end of the header.
        self.sign_out = None
        x0 = self.width - int(250 * s)
        dark = [
            (x0 + x, y)
            for y in range(0, self.header_bottom, max(1, int(s)))
            for x, colour in enumerate(shot.row(y, x0, self.width))
            if close_to(colour, INK, 6)
        ]
        if dark:
            xs, ys = [x for x, _ in dark], [y for _, y in dark]
            self.sign_out = ((min(xs) + max(xs)) / 2, (min(ys) + max(ys)) / 2)
        self.composer_right = int(480 * s)
        if full:
            self._read_composer()
            self._read_library()

    # -- composer column ------------------------------------------------------------------

    def _read_composer(self):
        s, shot = self.scale, self.shot
        # Near the right end of the column's content: the editor box, the unfilled end of
        # the tempo track, the last column of key buttons, the parts' rows and Create.
        x = int(440 * s)
        self.scan_x = x
        column = shot.column(x, self.header_bottom, shot.height)
        top = self.header_bottom
        light = bands(column, lambda c: neutral(c) and c[0] >= 244, 2)
        light = [(a + top, b + top) for a, b in light]
        editors = [b for b in light if b[1] - b[0] >= 80 * s]
        if not editors:
            raise StepFailed(f"no description editor in the composer column: {light}")
        self.editor = editors[0]
        rest = [b for b in light if b[0] > self.editor[1]]
        tracks = [b for b in rest if b[1] - b[0] <= 6 * s]
        if not tracks:
            raise StepFailed(f"no tempo track under the editor: {rest}")
        self.track = tracks[0]
        keys = [b for b in rest if 18 * s <= b[1] - b[0] <= 28 * s]
        self.key_rows = keys[:4]
        stems = [b for b in rest if 34 * s <= b[1] - b[0] <= 64 * s and b[0] > self.track[1]]
        self.stem_rows = stems[:4]
        if len(self.key_rows) != 4 or len(self.stem_rows) != 4:
            raise StepFailed(f"key rows {self.key_rows}, part rows {self.stem_rows}")
        # Create: 36 points high, read near its left end, clear of its label and of the
        # rounded corners.
        below = self.stem_rows[-1][1]
        creates = bands(
            shot.column(int(60 * s), below, shot.height),
            lambda c: neutral(c, 3) and (c[0] <= 70 or 218 <= c[0] <= 230),
            int(30 * s),
        )
        if not creates:
            raise StepFailed("no Create button under the parts")
        self.create = (creates[0][0] + below, creates[0][1] + below)
        self.create_fill = shot.pixel(int(60 * s), middle(self.create))
        errors = bands(column, is_colour(ERROR_FILL_COMPOSER, 2), int(20 * s))
        self.error = (errors[-1][0] + top, errors[-1][1] + top) if errors else None

    @property
    def create_enabled(self):
        return close_to(self.create_fill, INK, 4)

    @property
    def create_generating(self):
        return close_to(self.create_fill, grey(0.25), 4)

    def track_span(self):
        """The slider track's left and right ends (the content of the column: 36 points in
        from both sides) and its vertical middle."""
        return 36 * self.scale, 444 * self.scale, middle(self.track)

    def thumb_x(self):
        """The middle of the slider's thumb: the dark disc on the track's row."""
        left, right, y = self.track_span()
        row = self.shot.row(int(y), int(left - 10 * self.scale), int(right + 10 * self.scale))
        dark = bands(row, is_colour(INK, 10), int(8 * self.scale))
        if not dark:
            return None
        # The filled part of the track runs up to the thumb, whose white ring sets it
        # apart: the thumb's dark inside is the rightmost dark band.
        return left - 10 * self.scale + middle(dark[-1])

    def key_point(self, name):
        """The middle of a key button: 6 equal columns over the 408-point content width,
        4 points apart; the first two rows major, the other two minor."""
        names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
        minor = name.endswith("m")
        index = names.index(name[:-1] if minor else name)
        row = self.key_rows[(2 if minor else 0) + index // 6]
        width = (408 - 5 * 4) / 6
        x = 36 + (index % 6) * (width + 4) + width / 2
        return x * self.scale, middle(row)

    def key_selected(self, name):
        x, y = self.key_point(name)
        return close_to(self.shot.pixel(x - 12 * self.scale, y), INK, 6)

    def stem_point(self, stem):
        row = self.stem_rows[["vocals", "drums", "bass", "other"].index(stem)]
        return 240 * self.scale, middle(row)

    def stem_selected(self, stem):
        # The check box: 18 points wide, 12 points in from the row's right end.
        row = self.stem_rows[["vocals", "drums", "bass", "other"].index(stem)]
        x = (444 - 12 - 9 - 6) * self.scale
        return close_to(self.shot.pixel(x, middle(row)), INK, 6)

    def create_point(self):
        return 240 * self.scale, middle(self.create)

    # -- library column -------------------------------------------------------------------

    def _read_library(self):
        s, shot = self.scale, self.shot
        left = self.composer_right + int(1 * s)
        self.library_left = left
        # The play buttons: discs 42 points wide, 14 points into a card that stands 16
        # points from the list's left side.
        self.play_x = int(left + (16 + 14 + 21) * s)
        # Read 12 points left of the middle, clear of the glyph on the disc.
        self.disc_x = int(self.play_x - 12 * s)
        column = shot.column(self.disc_x, self.header_bottom, shot.height)
        # Dark (a run at work, a playing sound), grey 0.9 (a run waiting its turn) or
        # grey 0.96 (a sound, or a run's full mix, to play).
        discs = bands(
            column,
            lambda c: neutral(c, 3) and (c[0] <= 60 or 226 <= c[0] <= 234 or 240 <= c[0] <= 250),
            int(24 * s),
        )
        self.cards = []
        for start, end in discs:
            start, end = start + self.header_bottom, end + self.header_bottom
            self.cards.append(Card(self, (start, end)))

    def library_header_has_badge(self):
        """Whether the count badge (a dark capsule) shows at the right of the library
        header, which sits on the first 60 points under the header bar."""
        y0 = self.header_bottom + int(10 * self.scale)
        for y in range(y0, y0 + int(45 * self.scale), max(1, int(self.scale))):
            row = self.shot.row(y, self.width - int(90 * self.scale), self.width)
            if bands(row, is_colour(INK, 6), int(10 * self.scale)):
                return True
        return False


class Card:
    """One card of the library list, found by its play button (or, for the card of a sound
    being made, its dark disc)."""

    def __init__(self, screen, disc):
        self.screen, self.disc = screen, disc
        s, shot = screen.scale, screen.shot
        self.centre = (screen.play_x, middle(disc))
        self.dark_disc = shot.pixel(screen.disc_x, middle(disc))[0] <= 70
        # Actions at the right end: take (on cards of a run with several stems), delete,
        # save, grip (24 points each, 8 apart), 14 points in from the card's right side,
        # which stands 16 points from the window's.
        right = screen.width - (16 + 14) * s
        self.grip = (right - 12 * s, middle(disc))
        self.save = (right - (24 + 8 + 12) * s, middle(disc))
        self.delete = (right - (2 * (24 + 8) + 12) * s, middle(disc))
        self.take = (right - (3 * (24 + 8) + 12) * s, middle(disc))
        # A run's card has its stop button where a sound's card has the grip: a grey 0.5
        # square in a ring, whose smoothed edge has greys of the grip's dots too.
        self.has_stop = self._stop_square()
        self.has_actions = self._grip_dots() and not self.has_stop
        # The progress bar: 3 points high under the row (12 points under the disc's
        # bottom); its track is grey 0.9 and its fill dark from the left.
        self.progress = self._progress()

    @property
    def processing(self):
        # Only a stored sound's card has the grip; a run's card (at work, waiting, or with
        # its full mix to play) has its stop button there.
        return not self.has_actions

    @property
    def waiting(self):
        return self.processing and 226 <= self.screen.shot.pixel(
            self.screen.disc_x, middle(self.disc))[0] <= 234

    @property
    def playing(self):
        return self.dark_disc and self.has_actions

    def _stop_square(self):
        s, shot = self.screen.scale, self.screen.shot
        x0, y0 = int(self.grip[0] - 1 * s), int(self.grip[1] - 1 * s)
        return all(
            neutral(colour, 3) and 110 <= colour[0] <= 145
            for y in range(y0, y0 + max(2, int(2 * s)))
            for colour in shot.row(y, x0, x0 + max(2, int(2 * s)))
        )

    def _grip_dots(self):
        s, shot = self.screen.scale, self.screen.shot
        x0, y0 = int(self.grip[0] - 10 * s), int(self.grip[1] - 10 * s)
        return any(
            neutral(colour, 3) and 150 <= colour[0] <= 200
            for y in range(y0, y0 + int(20 * s))
            for colour in shot.row(y, x0, x0 + int(20 * s))
        )

    def _progress(self):
        s, shot = self.screen.scale, self.screen.shot
        left = self.screen.library_left + (16 + 14) * s
        right = self.screen.width - (16 + 14) * s
        # The bar is 3 points high; a card's 1-point border of a similar grey is not it.
        needed, run = max(2, int(2 * s)), []
        for dy in range(int(6 * s), int(24 * s)):
            y = int(self.disc[1] + dy)
            if y >= shot.height:
                break
            row = shot.row(y, int(left), int(right))
            fill = sum(close_to(c, INK, 6) for c in row)
            track = sum(close_to(c, grey(0.9), 3) for c in row)
            run = run + [fill / len(row)] if fill + track >= 0.9 * len(row) else []
            if len(run) >= needed:
                return max(run)
        return None
