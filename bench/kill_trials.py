#!/usr/bin/env python3
"""Kill trials: the harness is killed with SIGKILL at a random moment of a session (while it
starts, while it runs, while it ends) and launched again on the same data folder and the same
desktop (kept in a file, as a real desktop outlives a crash). A trial counts as recovered
when, after the second launch, no application is hidden, the Dock is as it was, the crash
record is gone and the session is in the log at most once (exactly once when the desktop had
been changed at the kill).

With --signed-in, both runs are signed in to a local fake of the back-end (it keeps sessions
as the hosted one does: a start again for the same second is the same session, only the first
end counts), and the second run is synced until its queue is empty. A trial then also needs
the back-end to hold exactly the sessions of the log: each with one start and one end call,
its project, mode, target and start second, and as its end either what the user's end
reported ("done", the note, the focused seconds the session had) or, for a session the second
launch recovered, "timeout" with 0 seconds.

Usage: bench/kill_trials.py [--signed-in] [TRIALS] [PATH-TO-quellmark-harness]   (build first: scripts/build;
the harness is taken from the build folder, BUILD_DIR, unless named)
"""
import datetime
import http.server
import json
import os
import random
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "harness"))
sys.path.insert(0, os.path.join(ROOT, "bench", "lib"))
from build_dir import build_dir  # noqa: E402
from session_harness import Harness, data_dir, desktop, hidden_pids, log_lines, new_home, read, remove_home  # noqa: E402

SIGNED_IN = "--signed-in" in sys.argv
ARGS = [a for a in sys.argv[1:] if a != "--signed-in"]
TRIALS = int(ARGS[0]) if ARGS else (60 if SIGNED_IN else 100)
BINARY = ARGS[1] if len(ARGS) > 1 else os.path.join(build_dir(), "tests", "harness", "quellmark-harness")
NOTE = "killed while ending"


class FakeBackend(http.server.ThreadingHTTPServer):
    """The back-end's session calls, kept as its schema keeps them; every other call is
    answered with an empty list."""

    daemon_threads = True

    def __init__(self):
        super().__init__(("127.0.0.1", 0), FakeHandler)
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with self.lock:
            self.sessions = {}  # started_at -> {"id", "start", "end", "ends"}
            self.start_calls = 0

    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"


class FakeHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def handle(self):
        try:
            super().handle()
        except (BrokenPipeError, ConnectionResetError):
            pass  # a harness killed while it waited for the answer

    def answer(self, value):
        body = json.dumps(value).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.answer([])

    def do_PATCH(self):
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.answer([])

    do_DELETE = do_GET

    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length") or 0)) or b"null")
        path = self.path.split("?")[0]
        fake = self.server
        with fake.lock:
            if path == "/rest/v1/rpc/start_session":
                fake.start_calls += 1
                row = fake.sessions.setdefault(body["started_at"], {"id": f"s{len(fake.sessions) + 1}",
                                                                    "start": body, "end": None, "ends": []})
                return self.answer({"id": row["id"]})
            if path == "/rest/v1/rpc/end_session":
                rows = [r for r in fake.sessions.values() if r["id"] == body["session"]]
                if rows:
                    rows[0]["ends"].append(body)
                    rows[0]["end"] = rows[0]["end"] or body
                return self.answer(None)
        self.answer(None if path.startswith("/rest/v1/rpc/") else [])


def fire(h, command, args):
    threading.Thread(target=lambda: _quiet(h.invoke, command, args), daemon=True).start()


def _quiet(fn, *args):
    try:
        fn(*args)
    except Exception:
        pass


def sign_in(home):
    with open(os.path.join(data_dir(home), "account.json"), "w", encoding="utf-8") as f:
        json.dump({"user_id": "user-1", "email": "bob@example.com", "access_token": "access-1",
                   "refresh_token": "refresh-1", "expires_at": 4_000_000_000, "asked": None}, f)


def queued_ops(home):
    text = read(os.path.join(data_dir(home), "sync-queue.json"))
    return json.loads(text)["ops"] if text else []


def secs(rfc3339):
    return int(datetime.datetime.fromisoformat(rfc3339).timestamp())


def backend_verdict(fake, lines, focused):
    """(clean, what the end was): the back-end against the log of the trial's one session."""
    with fake.lock:
        rows = list(fake.sessions.values())
        starts = fake.start_calls
    if not lines:
        return not rows and starts == 0, "none"
    line = lines[0]
    if len(rows) != 1 or rows[0]["end"] is None:
        return False, "missing"
    ends = rows[0]["ends"]
    if any(e != ends[0] for e in ends):
        return False, f"{len(ends)} different ends"
    # A report the back-end took just before the kill, whose removal from the queue the kill
    # prevented, is sent again: the back-end keeps one session and its first end.
    resent = f", sent again ({starts} start, {len(ends)} end calls)" if starts > 1 or len(ends) > 1 else ""
    start, end = rows[0]["start"], rows[0]["end"]
    start_ok = (start["project"] == "Thesis" and start["mode"] == "building" and start["target_min"] == 120
                and secs(start["started_at"]) == line["start"])
    timeout = (end["reason"], end["focused_sec"], end["note"]) == ("timeout", 0, None)
    done = (end["reason"], end["note"], end["focused_sec"]) == ("done", NOTE, focused)
    if line["end"] is not None:
        # The user's end was logged: the back-end holds the same figures.
        return (start_ok and done and line["focused_secs"] == focused and secs(end["ended_at"]) == line["end"],
                "done" + resent)
    # Recovered at launch: a timeout, or the user's end when the kill came after it was
    # queued but before its log line.
    return start_ok and (timeout or done), ("timeout" if timeout else "done, recovered line") + resent


def trial(rng, phase, fake):
    home = new_home()
    if fake:
        sign_in(home)
        fake.reset()
    focused = None
    try:
        h = Harness(BINARY, home)
        if phase == "start":
            fire(h, "start_session", {"project": "Thesis", "mode": "building"})
            time.sleep(rng.uniform(0, 0.04))  # a start takes about 10 ms, 35 ms signed in
        else:
            h.invoke("start_session", {"project": "Thesis", "mode": "building"})
            h.wait_until(lambda: h.status() is not None)
            if fake:
                h.control("advance", seconds=rng.randint(1, 90))
            if phase == "running":
                time.sleep(rng.uniform(0, 0.3))
            else:
                focused = h.status()["total_secs"]
                fire(h, "session_end", {"note": NOTE})
                time.sleep(rng.uniform(0, 0.03))  # an end call takes about 20 to 30 ms
        h.kill()
        left = desktop(home)
        changed = bool(hidden_pids(left)) or left["dock"]["autohide"]
        h = Harness(BINARY, home)
        d = h.state()["desktop"]
        lines = log_lines(home)
        record_gone = not os.path.exists(os.path.join(data_dir(home), "session.json"))
        if fake:
            h.wait_until(lambda: (h.control("sync"), queued_ops(home))[1] == [], secs=20)
        h.exit()
        ok = (hidden_pids(d) == [] and d["dock"]["autohide"] is False and record_gone and len(lines) <= 1
              and (len(lines) == 1 or not changed))
        backend = (True, "")
        if fake:
            backend = backend_verdict(fake, lines, focused)
        return ok and backend[0], len(lines) > 1, backend[1]
    finally:
        remove_home(home)


def main():
    fake = None
    if SIGNED_IN:
        fake = FakeBackend()
        threading.Thread(target=fake.serve_forever, daemon=True).start()
        os.environ.update(QUELLMARK_SUPABASE_URL=fake.url(), QUELLMARK_SUPABASE_ANON_KEY="anon-key",
                          no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
    rng = random.Random(int(os.environ.get("SEED", "9")))
    phases = ["start", "running", "ending"]
    recovered = duplicates = 0
    by_phase = {p: [0, 0] for p in phases}
    ends = {}
    for i in range(TRIALS):
        phase = phases[i % 3]
        ok, dup, end = trial(rng, phase, fake)
        recovered += ok
        duplicates += dup
        by_phase[phase][0] += ok
        by_phase[phase][1] += 1
        if fake:
            ends[f"{phase}: {end}"] = ends.get(f"{phase}: {end}", 0) + 1
    detail = ", ".join(f"{p} {n}/{t}" for p, (n, t) in by_phase.items())
    what = "clean (desktop and back-end)" if fake else "recovered"
    print(f"{recovered}/{TRIALS} {what}, {duplicates} duplicate log lines ({detail})")
    if fake:
        print("back-end sessions by phase and end: " + ", ".join(f"{k} {n}" for k, n in sorted(ends.items())))
    return 0 if recovered == TRIALS and duplicates == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
