#!/usr/bin/env python3
"""`make screenshots`: the end-to-end journey at scale 1 and 2, a picture per step, and the
window at the minimum sizes of its two screens, for people to look at."""

import argparse
import os
import sys
import traceback

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import journey  # noqa: E402
from steps import PASSWORD, Run, programs  # noqa: E402


def minimum_sizes(run: Run, options=None):
    """The sign-in screen at 500 x 550 and the composer at 920 x 680 points."""
    window = run.launch()
    run.see("the sign-in card", run.sign_in_screen())
    run.desktop.resize(window, 500 * run.scale, 550 * run.scale)
    run.park_pointer()
    run.see("the sign-in card at its minimum size", run.sign_in_screen())
    run.step("sign-in-minimum")
    screen = run.sign_in_screen()(run.look())
    run.click((screen.centre_x, screen.switch_y))
    run.sign_in_as("min@quorvel.test", PASSWORD, full=False)
    run.desktop.resize(window, 920 * run.scale, 680 * run.scale)
    run.park_pointer()
    run.see("the composer at its minimum size", run.composer(full=False))
    run.step("composer-minimum")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--programs", required=True)
    parser.add_argument("--out", required=True)
    options = parser.parse_args()
    failures = 0
    for scale in (1, 2):
        for name, scenario in (("journey", journey.journey), ("minimum", minimum_sizes)):
            folder = os.path.join(options.out, f"{scale}x", name)
            print(f"== {name} at scale {scale} into {folder}", flush=True)
            run = Run(programs(options.programs), folder, float(scale))
            try:
                scenario(run, options)
            except Exception:
                traceback.print_exc()
                run.report_failure()
                failures += 1
            finally:
                run.close()
    print(f"Screenshots in {options.out}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
