#!/usr/bin/env python3
"""What comes from outside the core, driven through the harness: a back-end that answers every
request with JSON nested 150,000 deep during a session, and files of the data folder that
someone else replaced (a symbolic link, a FIFO, a folder, a file too large, a torn last line),
at launch and while the core runs.

Usage: outside_test.py PATH-TO-quellmark-harness
Prints one line per check and "N passed, N failed"; exits non-zero on a failure.
"""
import datetime
import http.server
import json
import os
import sys
import threading
import urllib.error
import zoneinfo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from session_harness import Harness, check, finish, data_dir, log_lines, new_home, read, remove_home  # noqa: E402

BINARY = sys.argv[1]
DEEP = "[" * 150_000 + "]" * 150_000
ACCOUNT = {"user_id": "u1", "email": "me@example.com", "access_token": "token", "refresh_token": "refresh",
           "expires_at": 4_102_444_800, "asked": None}


def put(home, name, text):
    with open(os.path.join(data_dir(home), name), "w", encoding="utf-8") as f:
        f.write(text)


def harness(home, *args, env=None):
    saved = {k: os.environ.get(k) for k in (env or {})}
    os.environ.update(env or {})
    try:
        return Harness(BINARY, home, *args)
    finally:
        for k, v in saved.items():
            if v is None:
                os.environ.pop(k, None)
            else:
                os.environ[k] = v


def day_summary(h):
    clock = h.state()["clock"]
    day = datetime.datetime.fromtimestamp(clock["wall_secs"], zoneinfo.ZoneInfo(clock["zone"])).date()
    return h.invoke("day_summary", {"day": day.isoformat()})["value"]


def projects(home):
    try:
        return [p["name"] for p in json.loads(read(os.path.join(data_dir(home), "config.json")))["projects"]]
    except (TypeError, ValueError, KeyError):
        return None


def alive(h):
    return h.proc.poll() is None


def ten_minute_session(h):
    """A building session on Thesis of ten minutes, with an allowance; whether it ran."""
    h.invoke("start_session", {"project": "Thesis", "mode": "building"})
    ran = h.wait_until(lambda: h.status() is not None)
    h.invoke("session_allow", {"reason": "a paper"})
    h.control("advance", seconds=600)
    h.invoke("session_end", {"note": None})
    return ran and h.status() is None


# ---- a back-end whose every answer nests 150,000 deep
class DeepBackend(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    served = []

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        DeepBackend.served.append(self.path)
        # Shaped as each call's answer is read, so that only the nesting is wrong.
        if "partner_status" in self.path:
            body = '{"id":"p1","name":"Pat","x":' + DEEP + "}"
        else:
            body = '[{"id":%d,"user_id":"p1","name":"Pat","payload":{"mode":"building","x":%s}}]' % (
                len(DeepBackend.served), DEEP)
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    do_GET = do_POST = do_PATCH = do_DELETE = answer

    def log_message(self, *args):
        pass


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that closes its kept-alive connection


server = QuietServer(("127.0.0.1", 0), DeepBackend)
threading.Thread(target=server.serve_forever, daemon=True).start()
home = new_home()
put(home, "account.json", json.dumps(ACCOUNT))
h = harness(home, env={"QUELLMARK_SUPABASE_URL": f"http://127.0.0.1:{server.server_address[1]}",
                       "QUELLMARK_SUPABASE_ANON_KEY": "key", "no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"})
h.invoke("start_session", {"project": "Thesis", "mode": "building"})
check("a session runs", h.wait_until(lambda: h.status() is not None))


def passes(n):
    """Whether `n` passes reached the partner's status (a sync returns at once while the
    loop's own pass runs)."""
    return sum("partner_status" in p for p in DeepBackend.served) >= n or not alive(h)


try:
    for n in range(1, 4):
        h.control("sync")
        h.wait_until(lambda: passes(n), 30)
        h.control("advance", seconds=10)
    h.invoke("partner_find", {"username": "pat"})
    h.invoke("partner_nudge", {})
    h.control("sync")
    h.wait_until(lambda: passes(4), 30)
except (urllib.error.URLError, ConnectionError):
    pass  # the core died under the request: the checks below say so
served = list(DeepBackend.served)
check("the passes asked the back-end", any("partner_status" in p for p in served)
      and any(p.startswith("/rest/v1/events") for p in served), served)
check("the core runs on", alive(h), f"exit status {h.proc.poll()}")
check("the session still runs", alive(h) and h.status() is not None)
view = h.invoke("account_view") if alive(h) else {}
check("account_view answers", view.get("ok") is True and view["value"]["signed_in"] is True, str(view)[:300])
check("the session ends and is logged", alive(h) and h.invoke("session_end", {"note": None})["ok"]
      and len(log_lines(home)) == 1)
check("the core exits cleanly", alive(h) and h.exit() == 0)
server.shutdown()
remove_home(home)


# ---- files of the data folder that someone else replaced
OUTSIDE = "outside, not ours\n"
FILES = ["config.json", "session.json", "sync-queue.json", "account.json", "sessions.jsonl", "distractions.json",
         "sites.json", "allowances.jsonl"]
MAX_RECORD_BYTES = 64 * 1024 * 1024
# Signed in, with a back-end that refuses every connection: the queue and the account are
# read and written as they are offline.
OFFLINE = {"QUELLMARK_SUPABASE_URL": "http://127.0.0.1:9", "QUELLMARK_SUPABASE_ANON_KEY": "key",
           "no_proxy": "127.0.0.1", "NO_PROXY": "127.0.0.1"}


def plant(home, name, kind):
    at = os.path.join(data_dir(home), name)
    if os.path.lexists(at):
        os.remove(at)
    if kind == "a link to a file elsewhere":
        os.symlink(os.path.join(home, "outside.txt"), at)
    elif kind == "a link to /dev/zero":
        os.symlink("/dev/zero", at)
    elif kind == "a FIFO":
        os.mkfifo(at)
    elif kind == "a folder":
        os.mkdir(at)
    elif kind == "a file too large":
        with open(at, "wb") as f:
            f.truncate(MAX_RECORD_BYTES + 1)


def outside_files(home):
    """Every file under HOME outside the data folder, with its bytes."""
    out = {}
    for folder, _, names in os.walk(home):
        if folder.startswith(data_dir(home)):
            continue
        for n in names:
            path = os.path.join(folder, n)
            if n != "desk.json" and os.path.isfile(path):
                with open(path, "rb") as f:
                    out[path] = f.read()
    return out


for name in FILES:
    for kind in ("a link to a file elsewhere", "a link to /dev/zero", "a FIFO", "a folder", "a file too large"):
        for when in ("at launch", "while running"):
            home = new_home()
            with open(os.path.join(home, "outside.txt"), "w", encoding="utf-8") as f:
                f.write(OUTSIDE)
            put(home, "account.json", json.dumps(ACCOUNT))
            before = outside_files(home)
            if when == "at launch":
                plant(home, name, kind)
            h = harness(home, env=OFFLINE)
            answered = h.port > 0 and h.invoke("get_config")["ok"]
            if when == "while running":
                plant(home, name, kind)
            ran = answered and ten_minute_session(h)
            summary = day_summary(h) if ran else None
            view = h.invoke("account_view")["ok"] if ran else False
            code = h.exit()
            what = f"{name} as {kind} {when}"
            check(f"{what}: no hang, no crash", answered and ran and view and code == 0,
                  f"answered={answered} ran={ran} view={view} exit={code}")
            check(f"{what}: nothing written outside the data folder", outside_files(home) == before)
            lost = []
            if name != "sessions.jsonl" and (len(log_lines(home)) != 1 or (summary or {}).get("focused_min") != 10):
                lost.append(f"the session: {log_lines(home)} {summary}")
            if name != "config.json" and projects(home) != ["Thesis"]:
                lost.append("config.json")
            if name != "allowances.jsonl" and not (read(os.path.join(data_dir(home), "allowances.jsonl")) or ""):
                lost.append("the allowance")
            if name not in ("sync-queue.json", "account.json"):
                queue = read(os.path.join(data_dir(home), "sync-queue.json"))
                if not (queue and json.loads(queue)["ops"]):
                    lost.append(f"the queued reports: {queue}")
            check(f"{what}: nothing else lost", not lost, lost)
            remove_home(home)


# ---- a torn last line in sessions.jsonl (a kill in the middle of an append)
for when in ("at launch", "while running"):
    home = new_home()
    torn = '{"project":"Thesis","mode":"building","start":1,"end":2,"focused_secs":60,"no'
    if when == "at launch":
        put(home, "sessions.jsonl", torn)
    h = harness(home)
    if when == "while running":
        put(home, "sessions.jsonl", torn)
    for _ in range(3):
        ten_minute_session(h)
    summary = day_summary(h)
    check(f"a torn last line {when}: three 10-minute sessions count 30 minutes", summary["focused_min"] == 30,
          summary)
    lines = (read(os.path.join(data_dir(home), "sessions.jsonl")) or "").split("\n")
    check(f"a torn last line {when}: it stays a line of its own", lines[0] == torn and len(lines) == 5, lines)
    h.exit()
    remove_home(home)

finish()
