#!/usr/bin/env python3
"""Drives quellmark-harness from outside, as acceptance scripts do, and checks its contract.

Usage: contract_test.py PATH-TO-quellmark-harness
Prints one line per check and "N passed, N failed"; exits non-zero on a failure.
"""
import atexit
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_harness import check, finish, results, start_harness, track_home  # noqa: E402

HARNESS = sys.argv[1]
harnesses = []
finished = False


# What the harnesses wrote to stderr, shown after a failed check or one that threw.
@atexit.register
def show_stderr():
    if finished and all(results):
        return
    for n, run in enumerate(harnesses, 1):
        if run.stderr:
            print(f"--- stderr of harness {n}:\n" + "".join(list(run.stderr)), end="")


class Harness:
    def __init__(self, *args):
        self.home = track_home(tempfile.mkdtemp(prefix="quellmark-harness-home-"))
        env = dict(os.environ, HOME=self.home)
        self.proc = start_harness([HARNESS, "--port", "0", *args], env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE)
        # Read as it comes, or a harness that says much would fill the pipe and stall; shown
        # when a check fails.
        self.stderr = []
        threading.Thread(target=self.stderr.extend, args=(self.proc.stderr,), daemon=True).start()
        harnesses.append(self)
        self.first_line = self.proc.stdout.readline().strip()
        self.port = int(self.first_line.rsplit(":", 1)[1]) if self.first_line.startswith("listening on 127.0.0.1:") else 0

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, json.loads(r.read())

    def invoke(self, command, args=None, label="main"):
        return self.request("POST", "/invoke", {"label": label, "command": command, "args": args or {}})[1]

    def control(self, action, **fields):
        return self.request("POST", "/control", {"action": action, **fields})[1]

    def state(self):
        return self.request("GET", "/state")[1]

    def wait(self):
        try:
            return self.proc.wait(timeout=10)
        finally:
            shutil.rmtree(self.home, ignore_errors=True)


h = Harness()
check("first line names the port", h.port > 0, h.first_line)

check("version", h.invoke("version") == {"ok": True, "value": "0.3.0"})
config = h.invoke("get_config")
check("get_config answers the default page form, keys in the record's order",
      config["ok"] and config["value"]["start_prompts"] is False and config["value"]["blocks"] == []
      and list(config["value"]) == ["desk", "projects", "arrange_windows", "onboarded", "watch", "screens",
                                    "start_prompts", "blocks", "blocks_seeded", "done"]
      and list(config["value"]["screens"]) == ["floating_timer", "others", "hide_dock"], config)
check("session_status is null without a session", h.invoke("session_status") == {"ok": True, "value": None})
check("an unknown command", h.invoke("nope") == {"ok": False, "error": "Command nope not found"})
bad = h.invoke("accessibility", {"prompt": None})
check("an argument error",
      bad == {"ok": False,
              "error": "invalid args `prompt` for command `accessibility`: invalid type: null, expected a boolean"},
      bad)
status, answer = h.request("POST", "/shell", {"label": "main", "command": "available_monitors", "args": {}})
check("a shell facility command through /shell", status == 200 and answer["ok"] is True, answer)

s = h.state()
windows = s["windows"]
check("the four declared windows exist, hidden",
      all(label in windows and windows[label]["visible"] is False for label in ("main", "banner", "card", "timer")),
      windows)
check("the tray is there", s["tray"] and s["tray"]["tooltip"] == "Quellmark"
      and [m.get("id") for m in s["tray"]["menu"]][-2:] == ["open", "quit"], s["tray"])

saved = h.invoke("save_config", {"config": {"blocks": [{"id": "b1", "name": "Reading", "kind": "studying",
                                                        "start": "09:00", "minutes": 45,
                                                        "days": [0, 1, 2, 3, 4, 5, 6]}]}})
menu = h.state()["tray"]["menu"]
check("a saved plan reaches the tray", saved == {"ok": True, "value": None}
      and menu[0] == {"id": "block:b1", "label": "Reading \u00b7 09:00 \u00b7 45 min", "enabled": True}, menu)

before = s["clock"]["uptime_secs"]
h.control("advance", seconds=90)
after = h.state()["clock"]["uptime_secs"]
check("advance moves the clock", after - before == 90, (before, after))

h.control("desktop", scenario={"apps": [{"pid": 77, "name": "Steam", "bundle": "/Applications/Steam.app"}]})
h.control("front", pid=77)
h.control("idle", seconds=12.5)
desktop = h.state()["desktop"]
check("the simulated desktop takes a scenario, the front app and idle time",
      desktop["front"] == 77 and desktop["idle"] == 12.5 and any(a["pid"] == 77 for a in desktop["apps"]), desktop)
check("a bad scenario is refused", h.control("desktop", scenario={"apps": "x"})["ok"] is False)

def post_raw(path, text):
    req = urllib.request.Request(f"http://127.0.0.1:{h.port}{path}", data=text.encode(), method="POST",
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return r.status, json.loads(r.read())
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read())


deep = 300000
for path, body in (("/invoke", '{"command":"version","args":' + "[" * deep + "]" * deep + "}"),
                   ("/control", '{"action":"desktop","scenario":' + "{\"a\":" * deep + "1" + "}" * deep + "}")):
    status, answer = post_raw(path, body)
    check(f"a request nested {deep} deep to {path} is refused", status == 400 and answer["ok"] is False,
          (status, answer))
check("the harness lives on after deeply nested requests", h.invoke("version") == {"ok": True, "value": "0.3.0"})
brackets = "[" * 500 + "]" * 500
check("brackets inside texts are no nesting",
      h.invoke("version", {"text": brackets}) == {"ok": True, "value": "0.3.0"})

h.control("close", label="main")
check("close hides a window", h.state()["windows"]["main"]["visible"] is False)
h.control("second_launch", args=["quellmark"])
check("a second launch brings the main window forward", h.state()["windows"]["main"]["visible"] is True)

h.control("tray", id="quit")
check("the tray's quit ends the harness with 0", h.wait() == 0)

h = Harness()
h.proc.send_signal(signal.SIGTERM)
check("SIGTERM ends it", h.wait() == 0)


def refused_scenario(path):
    """A harness started on the scenario file `path`: its exit status and its standard error."""
    home = track_home(tempfile.mkdtemp(prefix="quellmark-harness-home-"))
    proc = start_harness([HARNESS, "--port", "0", "--scenario", path], dict(os.environ, HOME=home),
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, err = proc.communicate(timeout=30)
    return proc.returncode, err.strip()


files = track_home(tempfile.mkdtemp(prefix="quellmark-harness-scenarios-"))
missing = os.path.join(files, "nonexist.json")
check("a scenario file that cannot be read stops it, saying why",
      refused_scenario(missing) == (2, f"scenario: cannot read {missing}: No such file or directory (os error 2)"),
      refused_scenario(missing))
broken = os.path.join(files, "broken.json")
with open(broken, "w", encoding="utf-8") as f:
    f.write("{\"apps\": [")
check("one that is not JSON stops it as well", refused_scenario(broken) == (2, "scenario: The scenario is not valid JSON."),
      refused_scenario(broken))

# The example scenario the README walks through.
h = Harness("--scenario", os.path.join(os.path.dirname(os.path.abspath(__file__)), "desk.json"))
desk = h.state()["desktop"]
check("the README's example scenario seeds the desktop",
      [a["name"] for a in desk["apps"] if a["pid"] in (11, 12)] == ["Slack", "Safari"] and desk["front"] == 12
      and desk["installed"] == [{"bundle": "/Applications/Visual Studio Code.app", "name": "Code"}], desk)
h.control("exit")
h.wait()

finished = True
finish()
