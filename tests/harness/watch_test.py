#!/usr/bin/env python3
"""The watch step through the harness, checked from outside: a building session on Thesis in
which the user brings back a mail program and opens an off-project tab, with the watch steps
run by `tick` and by `advance` (the harness's watch thread ticks every half second of its clock).

Usage: watch_test.py PATH-TO-quellmark-harness
Prints one line per check and "N passed, N failed"; exits non-zero on a failure.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_harness import CONFIG, Harness, check, finish, data_dir, hidden_pids, log_lines, new_home, read, remove_home  # noqa: E402

BINARY = sys.argv[1]
def desk(hidden=(), front=13, tab=("Thesis sources - Scholar", "https://scholar.example/thesis")):
    """The desk, with the given applications hidden and Safari's tab; Code is in front first."""
    title, address = tab
    apps = [
        {"pid": 10, "name": "Finder", "bundle": "/System/Library/CoreServices/Finder.app"},
        {"pid": 11, "name": "Slack", "bundle": "/Applications/Slack.app"},
        {"pid": 12, "name": "Safari", "bundle": "/Applications/Safari.app",
         "windows": [{"title": title, "focused": True, "address": address}]},
        {"pid": 13, "name": "Code", "bundle": "/Applications/Visual Studio Code.app",
         "windows": [{"title": "thesis.tex - Code", "focused": True}]},
        {"pid": 14, "name": "Mail", "bundle": "/System/Applications/Mail.app",
         "windows": [{"title": "Inbox", "focused": True}]},
        {"pid": 15, "name": "Music", "bundle": "/System/Applications/Music.app"},
    ]
    for a in apps:
        a["hidden"] = a["pid"] in hidden
    return {"dock": {"autohide": False, "private_functions": True}, "apps": apps, "front": front}


def banners(h):
    return [e["payload"] for e in h.state()["events"] if e["event"] == "banner" and e["target"] == "banner"]


def record(home):
    return json.loads(read(os.path.join(data_dir(home), "session.json")) or "null")


def window(h, pid):
    app = next(a for a in h.state()["desktop"]["apps"] if a["pid"] == pid)
    return app["windows"][0]


home = new_home(CONFIG)
with open(os.path.join(home, "desk.json"), "w", encoding="utf-8") as f:
    json.dump(desk(), f)
h = Harness(BINARY, home)
check("the harness listens", h.port > 0)
h.invoke("start_session", {"project": "Thesis", "mode": "building"})
check("the session starts", h.wait_until(lambda: h.status() is not None))
check("it hides Slack, Mail and Music", hidden_pids(h.state()["desktop"]) == [11, 14, 15])

# The editor on the project's file: the step lets it be and counts the time.
check("tick answers null", h.control("tick", count=1) == {"ok": True, "value": None})
h.control("advance", seconds=30)
status = h.status()
check("half a minute in front of the editor is focused time", status["session_secs"] == 30, status)
check("the tray shows the day against the target", h.state()["tray"]["title"] == "Thesis 0/120m",
      h.state()["tray"])
check("nothing was warned about", banners(h)[1:] == [], banners(h))

# The user brings Mail back: it is hidden again within one step, with its banner.
h.control("desktop", scenario=desk(hidden=(11, 15), front=14))
h.control("tick", count=1)
check("Mail is hidden at once", hidden_pids(h.state()["desktop"]) == [11, 14, 15])
check("with its banner", banners(h)[-1] == "Blocked: Mail isn't part of Building", banners(h))
check("and the record lists it again", [e["pid"] for e in record(home)["hidden"]] == [11, 14, 15, 14], record(home))

# An off-project tab: warned about at once, moved away after its ten seconds.
h.control("desktop", scenario=desk(hidden=(11, 14, 15), front=12,
                                    tab=("Funny cats - Reddit", "https://www.reddit.com/r/cats")))
h.control("tick", count=1)
check("the tab is warned about with its countdown",
      banners(h)[-1] == "\u201cFunny cats - Reddit\u201d isn't Thesis \u00b7 moving it away in 10s", banners(h))
h.control("advance", seconds=9.5)
check("within its grace it stays", window(h, 12).get("AXMinimized") is not True, window(h, 12))
h.control("advance", seconds=0.5)
check("after ten seconds it is minimized", window(h, 12).get("AXMinimized") is True, window(h, 12))
check("with the moved-away banner",
      banners(h)[-1] == "Moved away: \u201cFunny cats - Reddit\u201d isn't Thesis", banners(h))
check("the record lists the window's application",
      [e["pid"] for e in record(home)["hidden"]] == [11, 14, 15, 14, 12], record(home))
check("the warning was shown once", banners(h).count(
    "\u201cFunny cats - Reddit\u201d isn't Thesis \u00b7 moving it away in 10s") == 1, banners(h))

# The end puts everything back and logs the focused time.
h.invoke("session_end", {"note": None})
d = h.state()["desktop"]
check("the end shows the applications again", hidden_pids(d) == [], d)
check("and brings the window back", window(h, 12).get("AXMinimized") is not True, window(h, 12))
lines = log_lines(home)
check("one log line with the focused seconds", len(lines) == 1 and lines[0]["focused_secs"] >= 30, lines)
check("the record is gone", read(os.path.join(data_dir(home), "session.json")) is None)
h.exit()
remove_home(home)

finish()
