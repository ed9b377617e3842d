#!/usr/bin/env python3
"""A loop-ready sound from a model that plays 3% off the asked tempo: the person switches
Loop-ready on and creates two parts at 128 BPM. The stored stems are whole 4/4 bars at 128
BPM, tell DAWs so in their acid chunk, and their cards show the tempo the model played
beside the asked one, and the loop's bars."""

import os
import struct
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import StepFailed, close_to, grey  # noqa: E402
from screens import INK, bands, is_colour, middle  # noqa: E402
from steps import PASSWORD, Run, main  # noqa: E402

BPM = 128
DRIFT = 0.03


def check(condition, message):
    if not condition:
        raise StepFailed(message)


def wav_facts(path):
    """Sample rate, frames and the acid chunk's (flags, beats, tempo) of a WAV file, read
    chunk by chunk."""
    with open(path, "rb") as file:
        data = file.read()
    check(data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path} is not a WAV file")
    offset, rate, block, frames, acid = 12, None, None, None, None
    while offset + 8 <= len(data):
        chunk, size = data[offset:offset + 4], struct.unpack_from("<I", data, offset + 4)[0]
        body = offset + 8
        if chunk == b"fmt ":
            rate, block = struct.unpack_from("<I", data, body + 4)[0], struct.unpack_from(
                "<H", data, body + 12)[0]
        elif chunk == b"data":
            frames = size // block
        elif chunk == b"acid":
            flags, beats, tempo = (struct.unpack_from("<I", data, body)[0],
                                   struct.unpack_from("<I", data, body + 12)[0],
                                   struct.unpack_from("<f", data, body + 20)[0])
            acid = (flags, beats, tempo)
        offset = body + size + (size & 1)
    check(rate and frames, f"{path} has no format or data chunk")
    return rate, frames, acid


def tag_spans(screen, card):
    """The tags of a card (grey 0.94 rounded rectangles on its second line) as (left,
    right) pixel spans, read along the row where they are widest."""
    s, shot = screen.scale, screen.shot
    left = int(card.centre[0] + (21 + 14) * s)
    right = int(card.delete[0] - 12 * s)
    best = []
    for y in range(int(card.centre[1]), int(card.disc[1])):
        row = shot.row(y, left, right)
        spans = bands(row, is_colour(grey(0.94), 2), int(3 * s))
        if sum(b - a for a, b in spans) > sum(b - a for a, b in best):
            best = spans
    # A tag's text breaks its background into pieces; pieces closer than 5 points join.
    tags = []
    for start, end in best:
        if tags and start - tags[-1][1] <= 5 * s:
            tags[-1] = (tags[-1][0], end)
        else:
            tags.append((start, end))
    return [(left + a, left + b) for a, b in tags]


def loop_run(run: Run, options):
    run.launch()
    run.see("the sign-in card", run.sign_in_screen())
    screen = run.sign_in_screen()(run.look())
    run.click((screen.centre_x, screen.switch_y))
    run.sign_in_as("lin@quorvel.test", PASSWORD)
    run.type_description("deep house")
    run.set_tempo(BPM)
    run.toggle_stem("drums")
    screen = run.toggle_stem("bass")

    # The Loop-ready switch: the first row under the parts, read clear of its text; its
    # switch is dark once it is on.
    s = run.scale
    x = int(200 * s)
    below = screen.stem_rows[-1][1]
    rows = bands(screen.shot.column(x, below, screen.shot.height),
                 lambda c: c[0] >= 244 and max(c) - min(c) <= 3, int(30 * s))
    check(rows, "no Loop-ready switch under the parts")
    toggle_y = below + middle(rows[0])
    switch_x = (36 + 408 - 150 - 6 - 12 - 13) * s
    check(not close_to(screen.shot.pixel(switch_x, toggle_y), INK, 6), "Loop-ready starts on")
    run.click((x, toggle_y))
    run.park_pointer()
    run.see("Loop-ready on",
            run.composer(lambda s_: close_to(s_.shot.pixel(switch_x, toggle_y), INK, 6)))
    run.step("loop-ready")

    run.create()
    screen = run.see("the two stored cards", run.stored_cards(2), timeout=180)
    run.step("loop-created")

    sounds = run.library()
    check(len(sounds) == 2, f"{len(sounds)} sounds listed")
    lengths = set()
    for sound in sounds:
        measured, bars = sound.get("detected_bpm"), sound.get("loop_bars")
        check(isinstance(bars, int) and bars >= 1, f"not a loop: {sound}")
        check(measured and abs(measured - BPM * (1 + DRIFT)) <= BPM * 0.01,
              f"measured tempo {measured} for a model {DRIFT:.0%} off {BPM}")
        check(isinstance(sound.get("seed"), int), f"no seed listed: {sound}")
        rate, frames, acid = wav_facts(sound["path"])
        bar_frames = 4 * 60 / BPM * rate
        check(abs(frames - bars * bar_frames) <= 1,
              f"{sound['file']}: {frames} frames are not {bars} bars at {BPM} BPM")
        check(acid and not acid[0] & 1 and acid[1] == 4 * bars and abs(acid[2] - BPM) < 1e-3,
              f"{sound['file']}: acid chunk {acid}")
        lengths.add(frames)
    check(len(lengths) == 1, f"the loops differ in length: {lengths}")

    # Each card shows the measured tempo beside the asked one (a tempo tag far wider than
    # "128 BPM"), the key, a third tag, the loop's bars, and the creation time last when
    # there is room left for it.
    for card in screen.cards:
        tags = tag_spans(screen, card)
        check(len(tags) in (3, 4), f"tags {tags} on a card of a loop")
        width = (tags[0][1] - tags[0][0]) / s
        check(width > 90, f"a tempo tag {width:.0f} points wide shows no measured tempo")


loop_run.server_options = ("--tempo-drift", f"{DRIFT:.0%}")

if __name__ == "__main__":
    sys.exit(main(loop_run, __doc__))
