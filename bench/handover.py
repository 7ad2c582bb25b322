#!/usr/bin/env python3
"""The "--end" hand-over of the real executable, timed: a running instance holds a session
(started with "--start Thesis building"); a second launch with "--end" is timed from its start
to its exit, and to the session's line in the log. Run inside a display (bench/handover.sh).

Usage: handover.py [RUNS] [PATH-TO-quellmark]   (default: quellmark in the build folder, BUILD_DIR)
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from build_dir import build_dir  # noqa: E402

RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 20
BIN = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build_dir(), "quellmark")

home = tempfile.mkdtemp(prefix="quellmark-handover-")
data = os.path.join(home, "Library", "Application Support", "Quellmark")
os.makedirs(data, mode=0o700)
os.makedirs(os.path.join(home, "runtime"), mode=0o700)
with open(os.path.join(data, "config.json"), "w") as f:
    f.write('{"projects":[{"name":"Thesis","folder":"","url":"","mode":"building"}],"blocks_seeded":true}')
env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
           XDG_RUNTIME_DIR=os.path.join(home, "runtime"), WEBKIT_DISABLE_DMABUF_RENDERER="1")
log = os.path.join(data, "sessions.jsonl")
record = os.path.join(data, "session.json")


def lines():
    try:
        with open(log, "rb") as f:
            return f.read().count(b"\n")
    except FileNotFoundError:
        return 0


def wait(cond, secs=20):
    end = time.perf_counter() + secs
    while time.perf_counter() < end:
        if cond():
            return True
        time.sleep(0.0005)
    return False


app = subprocess.Popen([BIN, "--background"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    # The instance is there once its socket is: later launches hand over from then on.
    instance = os.path.join(data, "instance")
    if not wait(lambda: os.path.isdir(instance) and any(
            n.endswith(".sock") or n == "socket" for n in os.listdir(instance)), 30):
        sys.exit("the instance did not start")
    to_exit, to_line = [], []
    for _ in range(RUNS):
        subprocess.run([BIN, "--start", "Thesis", "building"], env=env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait(lambda: os.path.exists(record)):
            sys.exit("the session did not start")
        before = lines()
        t0 = time.perf_counter()
        second = subprocess.Popen([BIN, "--end"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        logged_at = None
        while True:
            if logged_at is None and lines() > before:
                logged_at = time.perf_counter()
            if second.poll() is not None:
                break
            time.sleep(0.0005)
        exited_at = time.perf_counter()
        if second.returncode != 0:
            sys.exit(f"--end exited {second.returncode}")
        if logged_at is None:
            wait(lambda: lines() > before)
            logged_at = time.perf_counter()
        to_exit.append((exited_at - t0) * 1000)
        to_line.append((logged_at - t0) * 1000)
        wait(lambda: not os.path.exists(record))
    print(f"--end hand-over over {RUNS} runs: median {statistics.median(to_exit):.1f} ms to the second launch's exit "
          f"(min {min(to_exit):.1f}, max {max(to_exit):.1f}); median {statistics.median(to_line):.1f} ms to the "
          f"session's log line (min {min(to_line):.1f}, max {max(to_line):.1f})")
finally:
    app.terminate()
    app.wait(timeout=20)
    shutil.rmtree(home, ignore_errors=True)
