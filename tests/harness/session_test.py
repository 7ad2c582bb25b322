#!/usr/bin/env python3
"""Focus sessions through the harness, as the page, the tray, the shortcut and a second launch
drive them, and crash safety with real processes: a harness killed in a session, a record that
does not read, a hung main thread and a machine that slept.

Usage: session_test.py PATH-TO-quellmark-harness
Prints one line per check and "N passed, N failed"; exits non-zero on a failure.
"""
import datetime
import http.server
import json
import os
import resource
import signal
import subprocess
import sys
import threading
import time
import uuid
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_harness import DESK, Harness, check, finish, data_dir, desktop, hidden_pids, log_lines, new_home, read, remove_home  # noqa: E402

BINARY = sys.argv[1]
def today(h):
    clock = h.state()["clock"]
    return datetime.datetime.fromtimestamp(clock["wall_secs"], zoneinfo.ZoneInfo(clock["zone"])).date()


def started(h, mode=None):
    """Whether a session (in `mode`, when given) runs and its start has told the page."""
    def running():
        status = h.status()
        last = h.events("session")[-1:]
        return (status is not None and last != [None]
                and (mode is None or (status["mode"] == mode and last[0]["mode"] == mode)))
    return h.wait_until(running)


def in_session():
    """A fresh home and a harness on it with a building session on Thesis running."""
    home = new_home()
    h = Harness(BINARY, home)
    h.invoke("start_session", {"project": "Thesis", "mode": "building"})
    started(h)
    return home, h


# ---- the page's road
home = new_home()
h = Harness(BINARY, home)
check("the harness listens", h.port > 0)
check("start_session answers null", h.invoke("start_session", {"project": "Thesis", "mode": "building"})
      == {"ok": True, "value": None})
check("the session starts", started(h))
s = h.status()
check("one session event carrying the status", h.events("session") == [s] and s["project"] == "Thesis"
      and s["mode"] == "building" and s["target_minutes"] == 120 and s["block"] is None, h.events("session"))
check("only Slack, Mail and Music are hidden", hidden_pids(h.state()["desktop"]) == [11, 14, 15])
record = json.loads(read(os.path.join(data_dir(home), "session.json")))
check("the record lists them", [e["pid"] for e in record["hidden"]] == [11, 14, 15], record)

h.invoke("session_pause", {"paused": True})
check("paused", h.status()["paused"] is True and h.events("session")[-1]["paused"] is True)
h.invoke("session_pause", {"paused": False})
check("resumed", h.status()["paused"] is False and h.events("session")[-1]["paused"] is False)

h.invoke("session_allow", {"reason": "  look up a paper "})
allow = read(os.path.join(data_dir(home), "allowances.jsonl"))
line = json.loads(allow.splitlines()[0]) if allow else {}
check("the allowance is logged", allow and allow.endswith("\n") and list(line) == ["at", "minutes", "project", "reason"]
      and line["minutes"] == 10 and line["project"] == "Thesis" and line["reason"] == "look up a paper", allow)
check("its banner", h.events("banner")[-1] == "Allowed for 10 minutes", h.events("banner"))
check("the status counts it down", h.status()["allowed_secs"] == 600, h.status())

h.control("advance", seconds=150)
check("session_end answers null", h.invoke("session_end", {"note": "  chapter 2 "}) == {"ok": True, "value": None})
check("the end tells the page", h.events("session")[-1] is None and h.status() is None)
check("the desktop is back", hidden_pids(h.state()["desktop"]) == [] and h.state()["desktop"]["dock"]["autohide"] is False)
lines = log_lines(home)
check("one log line with the trimmed note and the focused time", len(lines) == 1 and lines[0]["project"] == "Thesis"
      and abs(lines[0]["focused_secs"] - 150) <= 1
      and lines[0]["note"] == "chapter 2" and lines[0]["end"] is not None, lines)
check("the note is the project's resume note",
      h.invoke("get_config")["value"]["projects"][0]["resume_note"] == "chapter 2")
check("the record is gone", read(os.path.join(data_dir(home), "session.json")) is None)

day = today(h).isoformat()
summary = h.invoke("day_summary", {"day": day})["value"]
check("day_summary reflects the session", summary == {"focused_min": 2, "target_min": 60,
      "by_kind": {"building": 2, "planning": 0, "studying": 0}, "by_name": {"Thesis": 2}}, summary)
week = h.invoke("kind_week", {"mode": "building"})["value"]
weekday = today(h).weekday()
check("kind_week: seven days, today's minutes and target, later days in the future",
      [d["label"] for d in week] == list("MTWTFSS") and week[weekday]["target"] == 60 and week[weekday]["minutes"] == 2
      and [d["future"] for d in week] == [i > weekday for i in range(7)], week)
check("an offline block is not started", h.invoke("block_start", {"id": "walk"})
      == {"ok": False, "error": "Offline blocks are ticked, not started"})
check("an unknown block", h.invoke("block_start", {"id": "nope"}) == {"ok": False, "error": "No such block"})

# Two starts at once: one session, one start event. A session runs and the main thread is
# held until both starts have been asked for, so they are taken one right after the other:
# the second finds the first under way and is dropped. Without the hold, a second start that
# came after the first had finished would rightly end it and start again.
h.invoke("start_session", {"project": "Thesis", "mode": "building"})
started(h)
before = len(h.events("session"))
h.control("hang", starts=2)
threads = [threading.Thread(target=h.invoke, args=("start_session", {"project": "Thesis", "mode": "studying"}))
           for _ in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join()
# The running session stays until the first start has ended it: wait for the new one.
check("two starts at once give one session", started(h, "studying"), h.events("session")[before:])
h.control("advance", seconds=1)
# The watch step credits time meanwhile: the new start's event is its status at the start.
starts = h.events("session")[before:]
check("and one start event after the running one's end",
      len(starts) == 2 and starts[0] is None and starts[1]["mode"] == "studying" and starts[1]["session_secs"] == 0,
      starts)
check("the running one is logged once", len(log_lines(home)) == 2, log_lines(home))

# The stop shortcut ends it; released keys do nothing.
h.control("shortcut", state="released")
check("releasing the shortcut does nothing", h.status() is not None)
h.control("shortcut")
check("the stop shortcut ends the session", h.status() is None and len(log_lines(home)) == 3)

# A second launch hands its command line over; the main window stays hidden.
h.control("second_launch", args=["quellmark", "--start", "Thesis", "BUILDING"])
check("a second launch with --start starts a session", started(h, "building"))
h.control("second_launch", args=["quellmark", "--end"])
check("a second launch with --end ends it", h.status() is None and len(log_lines(home)) == 4)
check("neither opens a window", h.state()["windows"]["main"]["visible"] is False)
check("the harness exits 0", h.exit() == 0)
remove_home(home)

# ---- killed in the middle of a session: the next launch puts the desktop back
home, h = in_session()
h.kill()
left = desktop(home)
check("a killed session leaves its desktop changed", hidden_pids(left) == [11, 14, 15] and left["dock"]["autohide"])
h = Harness(BINARY, home)
d = h.state()["desktop"]
check("the next launch shows the apps and puts the Dock back", hidden_pids(d) == [] and d["dock"]["autohide"] is False, d)
lines = log_lines(home)
check("one log line without an end", len(lines) == 1 and lines[0]["end"] is None and lines[0]["focused_secs"] == 0, lines)
check("the record is removed", read(os.path.join(data_dir(home), "session.json")) is None)
h.exit()
h = Harness(BINARY, home)
check("a later launch logs nothing more", len(log_lines(home)) == 1)
h.exit()
remove_home(home)

# ---- started on a full disk: the session runs without its record until there is room, then
# the watch step writes it, and a kill from then on gives the desktop back and logs the session
home = new_home()
h = Harness(BINARY, home, restore_signals=False)
resource.prlimit(h.proc.pid, resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))
h.invoke("start_session", {"project": "Thesis", "mode": "building"})
check("on a full disk the session starts without its record", started(h)
      and read(os.path.join(data_dir(home), "session.json")) is None)
resource.prlimit(h.proc.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
h.control("advance", seconds=600)
record = json.loads(read(os.path.join(data_dir(home), "session.json")) or "null")
check("with room again the watch step writes the record, naming what the session hid", record is not None
      and [e["pid"] for e in record["hidden"]] == [11, 14, 15] and record["dock_was"] is False, record)
h.kill()
# The stand-in desktop's own file could not be written on the full disk either: it is put back
# as the killed session left the desktop.
left = json.loads(json.dumps(DESK))
for app in left["apps"]:
    app["hidden"] = app["pid"] in (11, 14, 15)
left["dock"]["autohide"] = True
with open(os.path.join(home, "desk.json"), "w", encoding="utf-8") as f:
    json.dump(left, f)
h = Harness(BINARY, home)
d = h.state()["desktop"]
check("after a kill the next launch shows the apps and puts the Dock back",
      hidden_pids(d) == [] and d["dock"]["autohide"] is False, d)
lines = log_lines(home)
check("and logs the session once", len(lines) == 1 and lines[0]["project"] == "Thesis" and lines[0]["end"] is None,
      lines)
h.exit()
remove_home(home)

# ---- a start right behind an end under way: the end's restore waits for a hung main thread,
# and the start waits for the end before it reads the Dock or writes its own record
home, h = in_session()
h.control("hang", seconds=4)
ending = threading.Thread(target=h.control, args=("second_launch",), kwargs={"args": ["quellmark", "--end"]})
ending.start()
# The end is under way once it has taken the session; its restore is held by the main thread.
check("the end is under way", h.wait_until(lambda: h.state()["session_active"] is False))
h.control("second_launch", args=["quellmark", "--start", "Thesis", "planning"])
ending.join()
check("a start right behind an end under way starts", started(h, "planning"))
rec = json.loads(read(os.path.join(data_dir(home), "session.json")) or "null")
d = h.state()["desktop"]
check("it holds its record, naming what it hid and the Dock as the user had it",
      rec is not None and rec["mode"] == "planning" and rec["dock_was"] is False
      and sorted(e["pid"] for e in rec["hidden"]) == hidden_pids(d) != [], (rec, d))
h.invoke("session_end", {"note": None})
d = h.state()["desktop"]
check("after both end no app is hidden and the Dock is the user's again",
      hidden_pids(d) == [] and d["dock"]["autohide"] is False, d)
check("both are logged, once each", [line["mode"] for line in log_lines(home)] == ["building", "planning"],
      log_lines(home))
check("no record is left", read(os.path.join(data_dir(home), "session.json")) is None)
h.exit()
remove_home(home)

# ---- an end asked right after a start ends that session, once it has started
home = new_home()
h = Harness(BINARY, home)
h.invoke("start_session", {"project": "Thesis", "mode": "building"})
h.invoke("session_end", {"note": "changed my mind"})
# The end has run to its last step once the page is told: the line, the note and the record's
# removal all come before that.
check("an end right after a start ends that session",
      h.wait_until(lambda: h.events("session")[-1:] == [None] and h.status() is None and len(log_lines(home)) == 1),
      (log_lines(home), h.status(), h.events("session")))
d = h.state()["desktop"]
check("with its note, the desktop back and no record",
      log_lines(home)[-1:] and log_lines(home)[-1]["note"] == "changed my mind" and hidden_pids(d) == []
      and d["dock"]["autohide"] is False and read(os.path.join(data_dir(home), "session.json")) is None,
      (log_lines(home), d))
h.exit()
remove_home(home)

# ---- a record that does not read is only removed
for bad in ("null", "", '{"project":"Thesis","mode":"offline","started":1,"hidden":[]}',
            '{"project":"Thesis","mode":"building","started":1,"hidden":[{"pid":11}]} x'):
    home = new_home()
    with open(os.path.join(data_dir(home), "session.json"), "w", encoding="utf-8") as f:
        f.write(bad)
    h = Harness(BINARY, home)
    check(f"an invalid record {bad[:30]!r} is only removed",
          read(os.path.join(data_dir(home), "session.json")) is None and log_lines(home) == [])
    h.exit()
    remove_home(home)

# ---- a hung main thread during a session: the watchdog puts the desktop back and exits 1
home, h = in_session()
h.control("hang", seconds=30)
try:
    h.control("advance", seconds=20)
except Exception:  # the process ends under the request
    pass
code = h.proc.wait(timeout=30)
left = desktop(home)
check("the watchdog ends the process with status 1", code == 1, code)
check("and shows the apps again, Dock back", hidden_pids(left) == [] and left["dock"]["autohide"] is False, left)
rec = json.loads(read(os.path.join(data_dir(home), "session.json")) or "{}")
check("the record stays with nothing to restore", rec.get("hidden") == [] and rec.get("dock_was") is None, rec)
h = Harness(BINARY, home)
check("the next launch logs the session once", len(log_lines(home)) == 1 and log_lines(home)[0]["end"] is None)
h.exit()
remove_home(home)

# ---- a machine asleep for an hour is no hang
home, h = in_session()
h.control("sleep", seconds=3600)
h.control("advance", seconds=6)
check("after an hour's sleep the session runs on", h.proc.poll() is None and h.status() is not None)
h.exit()
remove_home(home)

# ---- a main thread busy for a moment while a long stretch passes is no hang: time passes for it too
home = new_home()
h = Harness(BINARY, home)
h.invoke("start_session", {"project": "Thesis", "mode": "building"})
started(h)
h.control("hang", seconds=0.5)
try:
    h.control("advance", seconds=150)
except Exception:  # a watchdog that fires ends the process under the request
    pass
try:
    code = h.proc.wait(timeout=1)
except subprocess.TimeoutExpired:
    code = None
check("a main thread busy for half a second during 150 s of a session is no hang",
      code is None and h.status() is not None and hidden_pids(h.state()["desktop"]) == [11, 14, 15], code)
h.exit()
remove_home(home)

# ---- no session, main thread hung: nothing happens
home = new_home()
h = Harness(BINARY, home)
h.control("hang", seconds=2)
h.control("advance", seconds=20)
check("a hung main thread without a session is left alone", h.proc.poll() is None)
h.exit()
remove_home(home)

# ---- signed in, the disk full at the end: the user sees an ordinary end, and the next launch
# reports it with its note and focused time, once, without touching the desktop again
class Backend(http.server.BaseHTTPRequestHandler):
    """Takes every report: a start gets the id "sess-1"; each request's path and body are kept.
    The partner's status is answered with `partner_status` (500: the back-end fails it)."""
    protocol_version = "HTTP/1.1"
    seen = []
    partner_status = 200

    def answer(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        Backend.seen.append((self.path, json.loads(body) if body else None))
        if self.path.endswith("/rpc/start_session"):
            status, text = 200, '{"id":"sess-1"}'
        elif self.path.endswith("/rpc/partner_status"):
            status, text = (200, "null") if Backend.partner_status == 200 else (Backend.partner_status, "{}")
        elif self.command == "GET" or self.path.endswith("/rpc/incoming_requests"):
            status, text = 200, "[]"
        else:
            status, text = 204, ""
        self.send_response(status)
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text.encode())

    do_GET = do_POST = do_PATCH = do_DELETE = answer

    def log_message(self, *args):
        pass


def ends_sent():
    return [body for path, body in Backend.seen if path.endswith("/rpc/end_session")]


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Backend)
threading.Thread(target=server.serve_forever, daemon=True).start()
signed_in = {"QUELLMARK_SUPABASE_URL": f"http://127.0.0.1:{server.server_address[1]}",
             "QUELLMARK_SUPABASE_ANON_KEY": "key", "no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"}
FULL = 16 * 1024


def signed_in_home(full_queue=True):
    """A fresh home with a signed-in account; with `full_queue`, a queue that a full disk cannot
    take again."""
    home = new_home()
    with open(os.path.join(data_dir(home), "account.json"), "w", encoding="utf-8") as f:
        json.dump({"user_id": "u1", "email": "me@example.com", "access_token": "token",
                   "refresh_token": "refresh", "expires_at": 4_102_444_800, "asked": None}, f)
    if full_queue:
        # Many sessions' ids make the queue a file that a full disk cannot take again.
        with open(os.path.join(data_dir(home), "sync-queue.json"), "w", encoding="utf-8") as f:
            json.dump({"ops": [], "ids": {"1": "x" * FULL}}, f)
    return home


home = signed_in_home()
queue_path = os.path.join(data_dir(home), "sync-queue.json")
# The harness takes a full disk as the file-size signal ignored and writes cut short.
h = Harness(BINARY, home, env=signed_in, restore_signals=False)
h.invoke("start_session", {"project": "Thesis", "mode": "building"})


def start_reported():
    """Whether the start's id is stored; if not, lets the next sync pass fall due."""
    if '"sess-1"' in (read(queue_path) or ""):
        return True
    h.control("advance", seconds=8)
    return False


check("signed in, a session starts and its start is reported", started(h) and h.wait_until(start_reported),
      Backend.seen)
h.control("advance", seconds=600)
focused = h.status()["total_secs"]
resource.prlimit(h.proc.pid, resource.RLIMIT_FSIZE, (FULL, resource.RLIM_INFINITY))
check("on a full disk session_end answers null",
      h.invoke("session_end", {"note": "resume at chapter 3"}) == {"ok": True, "value": None})
d = h.state()["desktop"]
check("the user sees the session end and gets the desktop back", h.status() is None and h.events("session")[-1] is None
      and hidden_pids(d) == [] and d["dock"]["autohide"] is False, d)
check("nothing reported the end yet", ends_sent() == [], ends_sent())
resource.prlimit(h.proc.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
h.exit()
# Meanwhile the user hides Slack and turns the Dock's auto-hide on.
left = desktop(home)
for app in left["apps"]:
    app["hidden"] = app["hidden"] or app["pid"] == 11
left["dock"]["autohide"] = True
with open(os.path.join(home, "desk.json"), "w", encoding="utf-8") as f:
    json.dump(left, f)
h = Harness(BINARY, home, env=signed_in)
check("the next launch reports the end with its note and focused time",
      h.wait_until(lambda: ends_sent() != []) and len(ends_sent()) == 1
      and ends_sent()[0]["session"] == "sess-1" and ends_sent()[0]["note"] == "resume at chapter 3"
      and ends_sent()[0]["reason"] == "done" and ends_sent()[0]["focused_sec"] == focused >= 600, (focused, ends_sent()))
d = h.state()["desktop"]
check("and leaves the desktop as the user has it", hidden_pids(d) == [11] and d["dock"]["autohide"] is True, d)
lines = log_lines(home)
check("the session is logged once, with its note and focused time", len(lines) == 1
      and lines[0]["note"] == "resume at chapter 3" and lines[0]["focused_secs"] == focused
      and lines[0]["end"] is not None, lines)
check("the note is the project's resume note",
      h.invoke("get_config")["value"]["projects"][0]["resume_note"] == "resume at chapter 3")
check("the record is gone", read(os.path.join(data_dir(home), "session.json")) is None)
h.exit()
h = Harness(BINARY, home, env=signed_in)
h.control("advance", seconds=20)
check("a later launch reports and logs nothing more", len(ends_sent()) == 1 and len(log_lines(home)) == 1,
      (ends_sent(), log_lines(home)))
h.exit()
remove_home(home)

# ---- signed in, the disk so full that not even the record's rewrite fits at the end: the
# running harness writes the whole end as soon as there is space, and reports it once
Backend.seen.clear()
home = signed_in_home(full_queue=False)
queue_path = os.path.join(data_dir(home), "sync-queue.json")
h = Harness(BINARY, home, env=signed_in, restore_signals=False)
h.invoke("start_session", {"project": "Thesis", "mode": "building"})
check("signed in, another session starts and is reported", started(h) and h.wait_until(start_reported), Backend.seen)
h.control("advance", seconds=636)
focused = h.status()["total_secs"]
resource.prlimit(h.proc.pid, resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))
h.invoke("session_end", {"note": "resume at chapter 3"})
record = json.loads(read(os.path.join(data_dir(home), "session.json")))
check("on a disk with no room at all nothing of the end is written",
      "end" not in record and record["hidden"] != [] and log_lines(home) == [], record)
resource.prlimit(h.proc.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
h.control("tick", count=1)
lines = log_lines(home)
check("with space again the next watch step (or a sync pass) logs it with its note and focused time", len(lines) == 1
      and lines[0]["note"] == "resume at chapter 3" and lines[0]["focused_secs"] == focused >= 600, lines)
check("and keeps the note", h.invoke("get_config")["value"]["projects"][0]["resume_note"] == "resume at chapter 3")
check("and drops the record", read(os.path.join(data_dir(home), "session.json")) is None)


def end_reported():
    """Whether the end was sent; if not, lets the next sync pass fall due."""
    if ends_sent():
        return True
    h.control("advance", seconds=8)
    return False


h.wait_until(end_reported)
h.control("advance", seconds=20)
check("the end is reported once, before any relaunch", len(ends_sent()) == 1
      and ends_sent()[0]["note"] == "resume at chapter 3" and ends_sent()[0]["focused_sec"] == focused, ends_sent())
h.exit()
remove_home(home)


def starts_sent():
    return [body for path, body in Backend.seen if path.endswith("/rpc/start_session")]


# ---- signed in, the queue full while the other records still fit: the start waits in memory
# and goes with the process, whether it quits or is killed; the launch that finds the session's
# record reports its start and its end, each once
for way_out in ("quit", "kill"):
    Backend.seen.clear()
    home = signed_in_home()
    h = Harness(BINARY, home, env=signed_in, restore_signals=False, stderr=subprocess.PIPE)
    resource.prlimit(h.proc.pid, resource.RLIMIT_FSIZE, (FULL, resource.RLIM_INFINITY))
    h.invoke("start_session", {"project": "Thesis", "mode": "building"})
    started(h)
    h.control("advance", seconds=600)
    focused = h.status()["total_secs"]
    check(f"{way_out}: the start waits in memory, unreported",
          starts_sent() == [] and read(os.path.join(data_dir(home), "session.json")) is not None, Backend.seen)
    if way_out == "quit":
        h.proc.send_signal(signal.SIGTERM)
        code = h.proc.wait(timeout=20)
        said = h.proc.stderr.read()
        check("quit: the record keeps what the next launch needs, so nothing is called lost and the exit is 0",
              code == 0 and said == "", (code, said))
    else:
        h.kill()
    h.proc.stderr.close()
    with open(os.path.join(home, "desk.json"), "w", encoding="utf-8") as f:
        json.dump(DESK, f)
    h = Harness(BINARY, home, env=signed_in)
    h.wait_until(end_reported)
    h.control("advance", seconds=24)
    starts, ends = starts_sent(), ends_sent()
    check(f"{way_out}: the next launch reports the session's start and its end, each once",
          len(starts) == 1 and starts[0]["project"] == "Thesis" and len(ends) == 1 and ends[0]["session"] == "sess-1"
          and ends[0]["reason"] == ("done" if way_out == "quit" else "timeout")
          and ends[0]["focused_sec"] == (focused if way_out == "quit" else 0), Backend.seen)
    h.exit()
    remove_home(home)


def fresh_desk(home):
    """The stand-in desktop keeps its state in the home too, and a full disk empties that file."""
    with open(os.path.join(home, "desk.json"), "w", encoding="utf-8") as f:
        json.dump(DESK, f)


# ---- signed in, the partner not known (the back-end fails partner_status) and 450 nudges
# waiting for it in a queue that the disk cannot take once more, while a line still fits: five
# sessions are each logged with their note at their end, though no report gets into the queue.
# A quit names the reports and nothing more; after a quit or a kill, the next launch finds every
# session logged once and reports the last, whose record it finds.
Backend.partner_status = 500
for way_out in ("quit", "kill"):
    Backend.seen.clear()
    home = signed_in_home(full_queue=False)
    queue_path = os.path.join(data_dir(home), "sync-queue.json")
    nudges = [{"op": "nudge", "id": uuid.uuid4().hex, "payload": {"mode": "building", "started": True}}
              for _ in range(450)]
    with open(queue_path, "w", encoding="utf-8") as f:
        f.write(json.dumps({"ops": nudges, "ids": {}}, separators=(",", ":")))
    queue_size = os.path.getsize(queue_path)
    h = Harness(BINARY, home, env=signed_in, restore_signals=False, stderr=subprocess.PIPE)
    resource.prlimit(h.proc.pid, resource.RLIMIT_FSIZE, (queue_size + 40, resource.RLIM_INFINITY))
    notes = []
    for i in range(1, 6):
        h.invoke("start_session", {"project": "Thesis", "mode": "building"})
        started(h)
        h.control("advance", seconds=120)
        notes.append(f"chapter {i}")
        h.invoke("session_end", {"note": notes[-1]})
    lines = log_lines(home)
    check(f"{way_out}: five sessions ended while the queue cannot grow are each logged at their end, with their notes",
          [line["note"] for line in lines] == notes and all(line["focused_secs"] >= 120 for line in lines)
          and os.path.getsize(queue_path) == queue_size and starts_sent() == [], lines)
    if way_out == "quit":
        h.proc.send_signal(signal.SIGTERM)
        code = h.proc.wait(timeout=20)
        said = h.proc.stderr.read()
        lost = ("Quellmark quits without having saved the end of the Thesis session and loses its report to your "
                "partner.\n")
        check("quit: the way out names the four reports that go with the process and nothing more, and fails",
              code == 1 and said == lost * 4, (code, said))
    else:
        h.kill()
    h.proc.stderr.close()
    fresh_desk(home)
    h = Harness(BINARY, home, env=signed_in)
    h.wait_until(end_reported)
    h.control("advance", seconds=24)
    lines = log_lines(home)
    check(f"{way_out}: the next launch finds each session logged once, with its note",
          [line["note"] for line in lines] == notes, lines)
    starts, ends = starts_sent(), ends_sent()
    check(f"{way_out}: and reports the last session, whose record it finds, once",
          len(starts) == 1 and len(ends) == 1 and ends[0]["note"] == "chapter 5" and ends[0]["reason"] == "done",
          Backend.seen)
    h.exit()
    remove_home(home)
Backend.partner_status = 200

# ---- signed in, a session started while nothing can be written: however many sync passes run
# once there is room again, its start goes to the back-end only once a watch step has written
# the session's crash record. Killed before that, the session leaves nothing, at the back-end
# as in the history; killed after it, the next launch logs it and ends it at the back-end.
for step in (False, True):
    Backend.seen.clear()
    home = signed_in_home(full_queue=False)
    record_path = os.path.join(data_dir(home), "session.json")
    h = Harness(BINARY, home, env=signed_in, restore_signals=False)
    resource.prlimit(h.proc.pid, resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))
    h.invoke("start_session", {"project": "Thesis", "mode": "building"})
    started(h)
    resource.prlimit(h.proc.pid, resource.RLIMIT_FSIZE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    # A pass still running (the launch's, the start's) would make these return at once; a zero
    # advance waits for it to end and moves no clock, so no watch step runs.
    h.control("advance", seconds=0)
    for _ in range(3):
        h.control("sync")
    check("no sync pass sends the start of a session whose crash record is missing",
          read(record_path) is None and starts_sent() == [], Backend.seen)
    if step:
        h.control("tick", count=1)
        h.control("sync")
        check("the first watch step with room writes the record, and the start goes",
              read(record_path) is not None and len(starts_sent()) == 1, Backend.seen)
    h.kill()
    fresh_desk(home)
    h = Harness(BINARY, home, env=signed_in)
    if step:
        h.wait_until(end_reported)
    h.control("advance", seconds=24)
    starts, ends, lines = starts_sent(), ends_sent(), log_lines(home)
    if step:
        check("killed after the record landed: the session is logged and its start and end reported, once each",
              len(starts) == 1 and len(ends) == 1 and ends[0]["reason"] == "timeout" and len(lines) == 1,
              (Backend.seen, lines))
    else:
        check("killed before the record landed: the back-end holds nothing of the session, as the history",
              starts == [] and ends == [] and lines == [], (Backend.seen, lines))
    h.exit()
    remove_home(home)
server.shutdown()

# ---- the disk still full when the process is told to go (SIGTERM) after an end: the way out
# says what is lost and fails
home = new_home()
h = Harness(BINARY, home, restore_signals=False, stderr=subprocess.PIPE)
h.invoke("start_session", {"project": "Thesis", "mode": "building"})
started(h)
h.control("advance", seconds=636)
focused = h.status()["session_secs"]
resource.prlimit(h.proc.pid, resource.RLIMIT_FSIZE, (0, resource.RLIM_INFINITY))
h.invoke("session_end", {"note": "resume at chapter 3"})
h.proc.send_signal(signal.SIGTERM)
code = h.proc.wait(timeout=20)
said = h.proc.stderr.read()
check("SIGTERM with the end still unwritten: one sentence names the session, its time and its note, and the exit "
      "fails", code == 1 and said == "Quellmark quits without having saved the end of the Thesis session and loses "
      f"its {focused // 60} focused minutes and its note.\n" and focused >= 600, (code, said, focused))
# The stand-in desktop keeps its state in the home too, and the full disk emptied that file.
with open(os.path.join(home, "desk.json"), "w", encoding="utf-8") as f:
    json.dump(DESK, f)
h = Harness(BINARY, home)
lines = log_lines(home)
check("as it said: the next launch knows only that the session was interrupted", len(lines) == 1
      and lines[0]["focused_secs"] == 0 and lines[0]["note"] is None, lines)
h.exit()
remove_home(home)

finish()
