#!/usr/bin/env python3
"""Kill trials: the harness is killed with SIGKILL at a random moment of a session (while it
starts, while it runs, while it ends) and launched again on the same data folder and the same
desktop (kept in a file, as a real desktop outlives a crash). A trial counts as recovered
when, after the second launch, no application is hidden, the Dock is as it was, the crash
record is gone and the session is in the log at most once (exactly once when the desktop had
been changed at the kill).

Usage: bench/kill_trials.py [TRIALS] [PATH-TO-quellmark-harness]   (build first: scripts/build)
"""
import os
import random
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "harness"))
from session_harness import Harness, data_dir, desktop, hidden_pids, log_lines, new_home, remove_home  # noqa: E402

TRIALS = int(sys.argv[1]) if len(sys.argv) > 1 else 100
BINARY = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "build", "tests", "harness", "quellmark-harness")


def fire(h, command, args):
    threading.Thread(target=lambda: _quiet(h.invoke, command, args), daemon=True).start()


def _quiet(fn, *args):
    try:
        fn(*args)
    except Exception:
        pass


def trial(rng, phase):
    home = new_home()
    try:
        h = Harness(BINARY, home)
        if phase == "start":
            fire(h, "start_session", {"project": "Thesis", "mode": "building"})
            time.sleep(rng.uniform(0, 0.01))
        else:
            h.invoke("start_session", {"project": "Thesis", "mode": "building"})
            h.wait_until(lambda: h.status() is not None)
            if phase == "running":
                time.sleep(rng.uniform(0, 0.3))
            else:
                fire(h, "session_end", {"note": "killed while ending"})
                time.sleep(rng.uniform(0, 0.005))
        h.kill()
        left = desktop(home)
        changed = bool(hidden_pids(left)) or left["dock"]["autohide"]
        h = Harness(BINARY, home)
        d = h.state()["desktop"]
        lines = len(log_lines(home))
        record_gone = not os.path.exists(os.path.join(data_dir(home), "session.json"))
        h.exit()
        ok = (hidden_pids(d) == [] and d["dock"]["autohide"] is False and record_gone and lines <= 1
              and (lines == 1 or not changed))
        return ok, lines > 1
    finally:
        remove_home(home)


def main():
    rng = random.Random(int(os.environ.get("SEED", "9")))
    phases = ["start", "running", "ending"]
    recovered = duplicates = 0
    by_phase = {p: [0, 0] for p in phases}
    for i in range(TRIALS):
        phase = phases[i % 3]
        ok, dup = trial(rng, phase)
        recovered += ok
        duplicates += dup
        by_phase[phase][0] += ok
        by_phase[phase][1] += 1
    detail = ", ".join(f"{p} {n}/{t}" for p, (n, t) in by_phase.items())
    print(f"{recovered}/{TRIALS} recovered, {duplicates} duplicate log lines ({detail})")
    return 0 if recovered == TRIALS and duplicates == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
