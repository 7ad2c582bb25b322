"""Shared pieces of the session acceptance scripts: a desk, its settings and a harness that
keeps its desktop in a file across runs (as a real desktop outlives a crash)."""
import atexit
import datetime
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

DESK = {
    "dock": {"autohide": False, "private_functions": True},
    "apps": [
        {"pid": 10, "name": "Finder", "bundle": "/System/Library/CoreServices/Finder.app"},
        {"pid": 11, "name": "Slack", "bundle": "/Applications/Slack.app"},
        {"pid": 12, "name": "Safari", "bundle": "/Applications/Safari.app"},
        {"pid": 13, "name": "Code", "bundle": "/Applications/Visual Studio Code.app"},
        {"pid": 14, "name": "Mail", "bundle": "/System/Applications/Mail.app"},
        {"pid": 15, "name": "Music", "bundle": "/System/Applications/Music.app"},
    ],
}

CONFIG = {
    "desk": {"roles": {"editor": [{"name": "Code", "key": "Visual Studio Code",
                                   "path": "/Applications/Visual Studio Code.app"}],
                       "browser": [{"name": "Safari", "key": "Safari", "path": "/Applications/Safari.app"}],
                       "notes": [], "reader": [], "ai": []},
             "notes_method": "typed", "always_allowed": []},
    "projects": [{"name": "Thesis", "folder": "/home/u/thesis", "keywords": [], "url": "",
                  "mode": "building", "daily_minutes": 120, "resume_note": None}],
    "blocks": [{"id": "walk", "name": "Walk", "kind": "offline", "start": "09:00", "minutes": 30,
                "days": [0, 1, 2, 3, 4, 5, 6]},
               {"id": "write", "name": "Thesis", "kind": "building", "start": "06:00", "minutes": 60,
                "days": [0, 1, 2, 3, 4, 5, 6]}],
    "blocks_seeded": True,
}


# The harnesses' clocks start at the real time: in a zone where that is around noon, a script's
# sessions and the hours its clock moves on never reach another day, whenever it runs.
os.environ["TZ"] = "Etc/GMT%+d" % (datetime.datetime.now(datetime.timezone.utc).hour - 12)


def data_dir(home):
    return os.path.join(home, "Library", "Application Support", "Quellmark")


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except FileNotFoundError:
        return None


def log_lines(home):
    text = read(os.path.join(data_dir(home), "sessions.jsonl")) or ""
    return [json.loads(line) for line in text.splitlines() if line.strip()]


# What a script started and made: ended and removed when it exits, however it exits (a check
# that throws, a termination signal), so that no harness outlives it and no home is left.
_started = []
_homes = []


def _end_everything():
    for proc in _started:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    for home in _homes:
        shutil.rmtree(home, ignore_errors=True)


def _exit_on_signal(signum, _frame):
    sys.exit(128 + signum)


atexit.register(_end_everything)
for _sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
    signal.signal(_sig, _exit_on_signal)


def start_harness(command, env, **popen):
    """Starts quellmark-harness; it ends with this script. Killed outright, a script runs no
    exit handler: the harness then gets a kill signal from the kernel when its parent goes."""
    if shutil.which("setpriv"):
        command = ["setpriv", "--pdeathsig", "KILL", "--", *command]
    proc = subprocess.Popen(command, env=env, text=True, **popen)
    _started.append(proc)
    return proc


def track_home(home):
    """A home folder that goes with the script."""
    _homes.append(home)
    return home


def new_home(config=CONFIG):
    home = track_home(tempfile.mkdtemp(prefix="quellmark-session-"))
    os.makedirs(data_dir(home), mode=0o700)
    with open(os.path.join(data_dir(home), "config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f)
    with open(os.path.join(home, "desk.json"), "w", encoding="utf-8") as f:
        json.dump(DESK, f)
    return home


class Harness:
    """One run of quellmark-harness on HOME, its desktop kept in HOME/desk.json."""

    def __init__(self, binary, home, *args, env=None, **popen):
        """`env`: variables to add to this script's environment; `popen`: more for subprocess.Popen."""
        self.home = home
        env = dict(os.environ, **(env or {}), HOME=home)
        popen.setdefault("stderr", subprocess.DEVNULL)
        self.proc = start_harness([binary, "--port", "0", "--desktop-state", os.path.join(home, "desk.json"), *args],
                                  env, stdout=subprocess.PIPE, **popen)
        line = self.proc.stdout.readline().strip()
        self.port = int(line.rsplit(":", 1)[1]) if line.startswith("listening on 127.0.0.1:") else 0
        # Commands are served once start-up (launch recovery first) is over.
        if self.port:
            self.invoke("version")

    def request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read())

    def invoke(self, command, args=None, label="main"):
        return self.request("POST", "/invoke", {"label": label, "command": command, "args": args or {}})

    def control(self, action, **fields):
        return self.request("POST", "/control", {"action": action, **fields})

    def state(self):
        return self.request("GET", "/state")

    def status(self):
        return self.invoke("session_status")["value"]

    def wait_until(self, cond, secs=10):
        end = time.time() + secs
        while time.time() < end:
            if cond():
                return True
            time.sleep(0.01)
        return False

    def events(self, name):
        return [e["payload"] for e in self.state()["events"] if e["event"] == name]

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def exit(self):
        try:
            self.control("exit")
        except (urllib.error.URLError, ConnectionError):
            pass
        return self.proc.wait(timeout=20)


def desktop(home):
    with open(os.path.join(home, "desk.json"), encoding="utf-8") as f:
        return json.load(f)


def hidden_pids(state_desktop):
    return sorted(a["pid"] for a in state_desktop["apps"] if a["hidden"])


def remove_home(home):
    shutil.rmtree(home, ignore_errors=True)


results = []


def check(name, cond, detail=""):
    """One named check: a line "ok" or "FAIL" with the detail."""
    results.append(bool(cond))
    print(("ok   " if cond else "FAIL ") + name + ("" if cond else f"\n     {detail}"))


def finish():
    """Prints "N passed, N failed" and exits non-zero on a failure."""
    passed = sum(results)
    print(f"{passed} passed, {len(results) - passed} failed")
    sys.exit(0 if passed == len(results) else 1)
