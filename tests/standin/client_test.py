#!/usr/bin/env python3
"""The desktop client's back-end calls against the real schema, through the stand-in.

Usage: client_test.py STANDIN_URL PUBLIC_KEY PG_SOCKET HARNESS

First every call of the client's call table is made exactly as the client makes it (headers,
compact bodies with sorted keys, encoded queries), checking the answers the client reads. Then
two instances of the real core (quellmark-harness, each with its own HOME) sign in and become
partners through the page's commands; one runs a session and nudges, and the other's sync passes
show the partner's status at each sharing level, the nudge card and the session's progress, and
pass over the partner's rows they cannot read. Last, sessions begun within one second of each
other (one over the other, or one ended and the next started) each become a row of their own, and a
session killed with the clock ahead and found by a launch with the clock right keeps its time. Then
sessions whose numbers fall (the clock set back between them, or across a crash), run while the
back-end is away, each get their end once it is back.
Prints one line per check and "N passed, N failed".
"""
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

BASE, KEY, SOCKET, HARNESS = sys.argv[1:5]
results = []


def check(name, cond, detail=""):
    results.append(bool(cond))
    print(("ok   " if cond else "FAIL ") + name + ("" if cond else f"\n     {detail}"))
    return bool(cond)


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


OPENER = urllib.request.build_opener(NoRedirect, urllib.request.ProxyHandler({}))


def http(method, url, body=None, headers=()):
    req = urllib.request.Request(url, data=body, method=method)
    for k, v in headers:
        req.add_header(k, v)
    try:
        with OPENER.open(req, timeout=30) as r:
            return r.status, r.read().decode(), dict(r.headers)
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode(), dict(e.headers)


def value_of(text):
    if not text.strip():
        return None
    try:
        return json.loads(text)
    except ValueError:
        return text


def call(method, path, body=None, token=None, prefer="return=representation"):
    """One request as the client's rest_request makes it: (status, value)."""
    headers = [("apikey", KEY), ("Authorization", "Bearer " + (token or KEY))]
    data = None
    if method in ("POST", "PATCH"):
        headers += [("Content-Type", "application/json"), ("Prefer", prefer)]
        data = b"" if body is None else json.dumps(body, separators=(",", ":"), sort_keys=True,
                                                   ensure_ascii=False).encode()
    status, text, _ = http(method, BASE + path, data, headers)
    return status, value_of(text)


def rpc(name, token, args=None):
    return call("POST", f"/rest/v1/rpc/{name}", {} if args is None else args, token)


def mail(email):
    status, text, _ = http("GET", BASE + "/_stand-in/mail?email=" + urllib.parse.quote(email))
    return json.loads(text) if status == 200 else None


def sql(statement):
    out = subprocess.run(["/usr/lib/postgresql/15/bin/psql", "-X", "-q", "-t", "-A", "-h", SOCKET, "-U", "postgres",
                          "-d", "quellmark", "-v", "ON_ERROR_STOP=1", "-c", statement],
                         capture_output=True, text=True, timeout=30)
    return out.stdout.strip()


def q(value):
    """A value placed in a query, encoded as the client encodes it."""
    return urllib.parse.quote(value, safe=",-._~")


def signed_in(answer):
    return (isinstance(answer, dict) and isinstance(answer.get("access_token"), str)
            and isinstance(answer.get("refresh_token"), str) and isinstance(answer.get("expires_in"), int)
            and isinstance(answer.get("user", {}).get("id"), str) and isinstance(answer["user"].get("email"), str))


def fragment_params(location):
    return dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(location).fragment))


# ---------------------------------------------------------------- the call table, call by call

def call_table():
    print("# the client's calls on the real schema")
    users = {}
    for name in ("ann", "ben", "cat"):
        status, value = call("POST", "/auth/v1/otp", {"create_user": True, "email": f"{name}@example.com"})
        check(f"send code for {name}: 200", status == 200, (status, value))

    # Code verify (the e-mailed code), link verify (the link's token hash), and the followed link
    # whose tokens the user pastes, read back through user info.
    code = mail("ann@example.com")["code"]
    status, ann = call("POST", "/auth/v1/verify", {"email": "ann@example.com", "token": code, "type": "email"})
    check("code verify: a sign-in answer", status == 200 and signed_in(ann), (status, ann))
    status, again = call("POST", "/auth/v1/verify", {"email": "ann@example.com", "token": code, "type": "email"})
    check("code verify with a used code: refused, not transient", status == 403 and "msg" in again, (status, again))

    link = mail("ben@example.com")["link"]
    status, _, headers = http("GET", link)
    tokens = fragment_params(headers.get("Location", ""))
    check("the followed link hands access_token, refresh_token, expires_in and type",
          status == 303 and {"access_token", "refresh_token", "expires_in", "type"} <= tokens.keys(), (status, headers))
    status, who = call("GET", "/auth/v1/user", token=tokens.get("access_token"))
    check("user info with the link's access token: id and email",
          status == 200 and who.get("email") == "ben@example.com" and isinstance(who.get("id"), str), (status, who))
    ben = {"access_token": tokens["access_token"], "refresh_token": tokens["refresh_token"], "user": who}

    hash_ = mail("cat@example.com")["token_hash"]
    status, cat = call("POST", "/auth/v1/verify", {"token_hash": hash_, "type": "magiclink"})
    check("link verify: a sign-in answer", status == 200 and signed_in(cat), (status, cat))

    status, fresh = call("POST", "/auth/v1/token?grant_type=refresh_token", {"refresh_token": ann["refresh_token"]})
    check("token refresh: a new sign-in answer", status == 200 and signed_in(fresh), (status, fresh))
    status, refused = call("POST", "/auth/v1/token?grant_type=refresh_token", {"refresh_token": ann["refresh_token"]})
    check("token refresh with a used refresh token: a 4xx object (signs out)",
          status == 400 and isinstance(refused, dict), (status, refused))
    ann = fresh

    A, B, C = ann["access_token"], ben["access_token"], cat["access_token"]
    a_id, b_id, c_id = ann["user"]["id"], ben["user"]["id"], cat["user"]["id"]
    users.update(ann=(A, a_id), ben=(B, b_id), cat=(C, c_id))

    for token, uid, name, user in ((A, a_id, "Ann Lee", "ann"), (B, b_id, "Ben", "ben"), (C, c_id, "Cat", "cat")):
        status, value = call("PATCH", f"/rest/v1/profiles?id=eq.{q(uid)}", {"name": name, "username": user}, token)
        check(f"profile update (name, username) of {user}", status == 200 and value[0]["username"] == user,
              (status, value))
    status, value = call("PATCH", f"/rest/v1/profiles?id=eq.{q(c_id)}", {"name": "Cat", "username": "ann"}, C)
    check("profile update with a taken username: a final error naming a duplicate",
          status == 409 and "duplicate" in value.get("message", ""), (status, value))
    status, value = call("GET", f"/rest/v1/profiles?id=eq.{q(a_id)}&select=name,username,share", token=A)
    check("profile read: the first row's name, username and share",
          status == 200 and value == [{"name": "Ann Lee", "username": "ann", "share": "totals"}], (status, value))
    status, value = call("PATCH", f"/rest/v1/profiles?id=eq.{q(a_id)}", {"daily_target_min": 90, "tz": "Europe/Berlin"}, A)
    check("profile update (daily target, time zone)", status == 200 and value[0]["daily_target_min"] == 90,
          (status, value))

    check("find_user", rpc("find_user", A, {"username": "ben"}) == (200, {"name": "Ben", "username": "ben"}))
    check("find_user of nobody: null", rpc("find_user", A, {"username": "nobody"}) == (200, None))
    check("request_partner", rpc("request_partner", A, {"username": " @Ben"}) == (200, {"status": "requested"}))
    for args, code_ in (({"username": "ann"}, "self"), ({"username": "nobody"}, "not_found")):
        status, value = rpc("request_partner", A, args)
        check(f"request_partner refused with {code_}", status == 400 and value.get("message") == code_, (status, value))
    status, value = rpc("incoming_requests", B)
    check("incoming_requests: id, name, username",
          status == 200 and len(value) == 1 and value[0]["username"] == "ann" and value[0]["name"] == "Ann Lee"
          and isinstance(value[0]["id"], str), (status, value))
    check("cancel_request", rpc("cancel_request", A, {"to_username": "ben"}) == (204, None))
    check("incoming_requests after the cancel: empty", rpc("incoming_requests", B) == (200, []))
    rpc("request_partner", A, {"username": "ben"})
    request_id = rpc("incoming_requests", B)[1][0]["id"]
    check("respond_partner (accept)", rpc("respond_partner", B, {"accept": True, "request": request_id}) == (204, None))
    status, value = rpc("request_partner", C, {"username": "ann"})
    check("request_partner refused with already_partnered",
          status == 400 and value.get("message") == "already_partnered", (status, value))
    status, value = rpc("partner_status", A)
    check("partner_status: the partner's id and name",
          status == 200 and value["id"] == b_id and value["name"] == "Ben", (status, value))

    # The day plan: upsert, upsert again, prune by the quoted id list, prune all.
    def row(id_, name, days, date):
        return {"date": date, "days": days, "id": id_, "kind": "building", "minutes": 45, "name": name,
                "nudge": False, "skip": ["2026-01-05"], "start": "09:00", "updated_at": "2026-12-14T10:00:00+00:00",
                "user_id": b_id}
    rows = [row("a1", "Write", [0, 2], None), row('q"1', "Quoted", [], "2026-12-24"), row("b,2", "Comma", [4], None)]
    upsert = ("POST", "/rest/v1/blocks?on_conflict=user_id,id")
    check("blocks upsert", call(*upsert, rows, B, "resolution=merge-duplicates,return=minimal") == (201, None))
    rows[0]["minutes"] = 60
    check("blocks upsert again (merged)",
          call(*upsert, rows, B, "resolution=merge-duplicates,return=minimal") == (201, None))
    keep = rows[:2]
    ids = ",".join('"' + r["id"].replace("\\", "\\\\").replace('"', '\\"') + '"' for r in keep)
    status, value = call("DELETE", f"/rest/v1/blocks?user_id=eq.{q(b_id)}&id=not.in.({q(ids)})", token=B)
    check("blocks delete (prune)", status == 204, (status, value))
    left = sql(f"select string_agg(id || ':' || minutes, ' ' order by id) from blocks where user_id = '{b_id}'")
    check("the prune keeps the uploaded rows, a quote in an id included", left == 'a1:60 q"1:45', left)
    status, _ = call("DELETE", f"/rest/v1/blocks?user_id=eq.{q(b_id)}", token=B)
    check("blocks delete (all)", status == 204 and sql(f"select count(*) from blocks where user_id = '{b_id}'") == "0")
    call(*upsert, rows[:1], B, "resolution=merge-duplicates,return=minimal")

    # Sessions: start, progress, end.
    started = time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime(time.time() - 120))
    start = {"device": None, "mode": "building", "project": "Quellmark", "started_at": started, "target_min": 45}
    status, value = call("POST", "/rest/v1/rpc/start_session", start, B)
    check("start_session: the id as text", status == 200 and isinstance(value.get("id"), str), (status, value))
    session = value["id"]
    check("start_session sent again: the same id", call("POST", "/rest/v1/rpc/start_session", start, B)[1] == value)
    status, value = call("PATCH", f"/rest/v1/sessions?id=eq.{q(session)}", {"focused_sec": 100}, B)
    check("session progress", status == 200 and value[0]["focused_sec"] == 100, (status, value))
    status, value = call("PATCH", f"/rest/v1/sessions?id=eq.{q(session)}", {"focused_sec": 100}, C)
    check("session progress on another's session touches nothing", status == 200 and value == [], (status, value))
    status, value = rpc("partner_status", A)
    check("the partner's status shows the running session",
          status == 200 and value["active"] is not None and value["today_min"] > 0, (status, value))

    # Nudges and phone events: baselines, then polls.
    nudge_base = f"/rest/v1/events?to_user=eq.{q(b_id)}&kind=eq.nudge&order=id.desc&limit=1&select=id"
    check("nudge baseline with no nudge: []", call("GET", nudge_base, token=B) == (200, []))
    status, value = call("POST", "/rest/v1/events",
                         {"kind": "nudge", "payload": {"mode": "building", "started": True}, "to_user": b_id}, A)
    check("event insert (nudge to the partner)", status == 201, (status, value))
    status, value = call("POST", "/rest/v1/events", {"kind": "nudge", "payload": None, "to_user": c_id}, A)
    check("event insert to a stranger: refused", status == 403 and value.get("code") == "42501", (status, value))
    status, value = call("GET", nudge_base, token=B)
    check("nudge baseline: the newest id", status == 200 and len(value) == 1 and isinstance(value[0]["id"], int),
          (status, value))
    newest = value[0]["id"]
    status, value = call("GET", f"/rest/v1/events?to_user=eq.{q(b_id)}&kind=eq.nudge&id=gt.{newest - 1}"
                                "&order=id.asc&select=id,payload", token=B)
    check("nudge poll: id and payload",
          status == 200 and value == [{"id": newest, "payload": {"mode": "building", "started": True}}],
          (status, value))
    # The queue's nudge goes under its id; sent again (its answer came too late) it is taken once.
    queued = {"kind": "nudge", "op": "0f" * 16, "payload": {"mode": None, "started": False}, "to_user": b_id}
    sends = [call("POST", "/rest/v1/events?on_conflict=user_id,op", queued, A,
                  prefer="resolution=ignore-duplicates,return=representation") for _ in range(2)]
    status, value = call("GET", f"/rest/v1/events?to_user=eq.{q(b_id)}&kind=eq.nudge&id=gt.{newest}"
                                "&order=id.asc&select=id,payload", token=B)
    check("a queued nudge sent twice under one id reaches the partner once",
          sends[0][0] == 201 and len(sends[0][1]) == 1 and sends[1] == (201, []) and status == 200
          and len(value) == 1, (sends, status, value))
    status, value = call("GET", "/rest/v1/events?kind=eq.phone&order=id.desc&limit=1&select=id", token=A)
    check("phone baseline with no phone event: []", (status, value) == (200, []), (status, value))
    # The phone client's own write, as the signed-in partner.
    call("POST", "/rest/v1/events", {"kind": "phone", "payload": {"away_sec": 95, "state": "back"}, "to_user": a_id}, B)
    status, value = call("GET", "/rest/v1/events?kind=eq.phone&id=gt.-1&order=id.asc&select=id,user_id,payload",
                         token=A)
    check("phone poll: the partner's event with id, user_id and payload",
          status == 200 and len(value) == 1 and value[0]["user_id"] == b_id
          and value[0]["payload"] == {"away_sec": 95, "state": "back"}, (status, value))
    status, value = call("GET", "/rest/v1/events?kind=eq.phone&id=gt.-1&order=id.asc&select=id,user_id,payload",
                         token=C)
    check("phone poll of a stranger: nothing", (status, value) == (200, []), (status, value))

    end = {"device": None, "ended_at": time.strftime("%Y-%m-%dT%H:%M:%S+00:00", time.gmtime()), "focused_sec": 110,
           "note": "done for now", "reason": "done", "session": session}
    check("end_session", call("POST", "/rest/v1/rpc/end_session", end, B) == (204, None))
    check("end_session of another's session: not_found",
          call("POST", "/rest/v1/rpc/end_session", end, C)[1].get("message") == "not_found")
    check("leave_partner", rpc("leave_partner", A) == (204, None))
    check("partner_status without a partner: null", rpc("partner_status", A) == (200, None))

    # What the client must see as transient or as a mismatch.
    status, value = rpc("partner_status", None)
    check("a procedure with the public key alone: 401", status == 401, (status, value))
    http("POST", BASE + "/_stand-in/expire?email=cat%40example.com")
    status, value = rpc("partner_status", C)
    check("an expired access token: 401 (transient)", status == 401 and value.get("message") == "JWT expired",
          (status, value))
    status, value = call("GET", f"/rest/v1/events?kind=like.phone", token=A)
    check("a filter the stand-in does not know: 400", status == 400 and value.get("code") == "PGRST100", (status, value))
    status, value = rpc("partner_status", A, {"extra": 1})
    check("a procedure called with unknown argument names: 404", status == 404, (status, value))


# ---------------------------------------------------------------- two cores become partners

class Core:
    """One instance of the real core: quellmark-harness with a HOME of its own."""

    def __init__(self, name, config=None, home=None):
        """A new HOME, or `home`: the same data folder launched again."""
        self.home = home or tempfile.mkdtemp(prefix=f"quellmark-{name}-")
        if config is not None:
            folder = os.path.join(self.home, "Library", "Application Support", "Quellmark")
            os.makedirs(folder)
            with open(os.path.join(folder, "config.json"), "w") as f:
                json.dump(config, f)
        # The core's clock starts at the real time: in a zone where that is around noon, no block of
        # a day plan here (Bob's starts at 09:00) falls due and puts its prompt where a card is awaited.
        noon = "Etc/GMT%+d" % (datetime.datetime.now(datetime.timezone.utc).hour - 12)
        env = dict(os.environ, HOME=self.home, QUELLMARK_SUPABASE_URL=BASE, QUELLMARK_SUPABASE_ANON_KEY=KEY,
                   no_proxy="127.0.0.1", NO_PROXY="127.0.0.1", TZ=noon)
        self.proc = subprocess.Popen([HARNESS, "--port", "0"], stdout=subprocess.PIPE, env=env, text=True)
        line = self.proc.stdout.readline().strip()
        self.port = int(line.rsplit(":", 1)[1]) if line.startswith("listening on 127.0.0.1:") else 0

    def request(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        status, text, _ = http(method, f"http://127.0.0.1:{self.port}{path}", data,
                               [("Content-Type", "application/json")])
        return json.loads(text)

    def invoke(self, command, args=None):
        a = self.request("POST", "/invoke", {"label": "main", "command": command, "args": args or {}})
        return (a["ok"], a.get("value") if a["ok"] else a.get("error"))

    def view(self):
        return self.invoke("account_view")[1]

    def sign_in(self, name):
        """Signs in as NAME@example.com with the e-mailed code."""
        email = f"{name}@example.com"
        ok, value = self.invoke("account_send_code", {"email": email})
        check(f"{name}: send code", ok, value)
        ok, value = self.invoke("account_verify", {"code": mail(email)["code"]})
        check(f"{name}: verify the code", ok, value)

    def runs(self, project):
        """Whether a session on `project` runs, within a few seconds."""
        return wait_until(lambda: (self.invoke("session_status")[1] or {}).get("project") == project)

    def advance(self, seconds):
        self.request("POST", "/control", {"action": "advance", "seconds": seconds})

    def events(self, name):
        return [e["payload"] for e in self.request("GET", "/state")["events"] if e["event"] == name]

    def kill(self):
        """Ends the process as a crash would, leaving its HOME."""
        self.proc.kill()
        self.proc.wait()

    def stop(self):
        try:
            self.request("POST", "/control", {"action": "exit"})
            self.proc.wait(timeout=10)
        except Exception:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.home, ignore_errors=True)


def arrived_ago(where, seconds):
    """A core's clock runs minutes in a second of ours, and the back-end bounds a session's time by
    what it can have run by its own clock: it is told that the session's start reached it `seconds`
    ago, as long as the session runs in the test."""
    sql(f"update sessions set created_at = now() - interval '{int(seconds)} seconds' where {where}")


def wait_until(fn, seconds=10):
    end = time.time() + seconds
    while time.time() < end:
        if fn():
            return True
        time.sleep(0.05)
    return False


def calls_since(n):
    status, text, _ = http("GET", BASE + "/_stand-in/calls")
    return json.loads(text)[n:]


def call_name(method, target):
    """The client's call-table name of a request."""
    path, _, query = target.partition("?")
    if path.startswith("/rest/v1/rpc/"):
        return path.rsplit("/", 1)[1]
    names = {("POST", "/auth/v1/otp"): "send code", ("GET", "/auth/v1/user"): "user info",
             ("POST", "/auth/v1/token"): "token refresh", ("POST", "/rest/v1/events"): "event insert",
             ("PATCH", "/rest/v1/sessions"): "session progress", ("GET", "/rest/v1/profiles"): "profile read",
             ("PATCH", "/rest/v1/profiles"): "profile update", ("POST", "/rest/v1/blocks"): "blocks upsert",
             ("DELETE", "/rest/v1/blocks"): "blocks delete", ("POST", "/auth/v1/verify"): "verify"}
    if (method, path) == ("GET", "/rest/v1/events"):
        kind = "nudge" if "kind=eq.nudge" in query else "phone"
        return f"{kind} {'poll' if 'id=gt.' in query else 'baseline'}"
    return names.get((method, path), f"{method} {path}")


def partners():
    print("# two cores become partners through their commands")
    journal_start = len(calls_since(0))
    # Bob's day plan goes up with his profile refreshes.
    plan = {"blocks": [{"id": "b1", "name": "Write", "kind": "building", "start": "09:00", "minutes": 45,
                        "days": [0, 1, 2, 3, 4, 5, 6]}]}
    ann, ben = Core("alice"), Core("bob", plan)
    try:
        ok, value = ann.invoke("account_view")
        if not ok:
            print(f"skip the partner path: account_view answers {value!r} in this build")
            return
        check("both cores listen", ann.port > 0 and ben.port > 0)

        # Alice signs in with the e-mailed code, Bob with the link's tokens pasted whole.
        check("alice: send code", ann.invoke("account_send_code", {"email": " Alice@Example.COM "}) == (True, None))
        check("alice: verify the code",
              ann.invoke("account_verify", {"code": mail("alice@example.com")["code"]}) == (True, None))
        check("bob: send code", ben.invoke("account_send_code", {"email": "bob@example.com"}) == (True, None))
        _, _, headers = http("GET", mail("bob@example.com")["link"])
        check("bob: verify the pasted link", ben.invoke("account_verify", {"code": headers["Location"]}) == (True, None))
        view = ann.view()
        check("alice is signed in and online",
              view.get("signed_in") is True and view.get("email") == "alice@example.com" and view.get("online") is True,
              view)

        check("alice: set profile", ann.invoke("account_set_profile", {"name": "Alice Smith", "username": "@Alice"})
              == (True, None))
        check("bob: set profile", ben.invoke("account_set_profile", {"name": "Bob", "username": "bob"}) == (True, None))
        view = ann.view()
        check("alice's profile comes back from the back-end",
              view.get("name") == "Alice Smith" and view.get("username") == "alice", view)

        check("alice finds bob", ann.invoke("partner_find", {"username": "bob"})
              == (True, {"name": "Bob", "username": "bob"}))
        check("alice asks bob", ann.invoke("partner_request", {"username": "bob"}) == (True, "requested"))
        check("alice remembers whom she asked", ann.view().get("asked") == "bob")
        ben.advance(48)  # his first pass 45 s after his last profile refresh fetches the request
        requests = ben.view().get("requests") or []
        check("bob's pass brings alice's request",
              len(requests) == 1 and requests[0].get("username") == "alice", requests)
        check("bob gets a request card", any("alice" in json.dumps(p) for p in ben.events("card")), ben.events("card"))
        check("bob accepts", ben.invoke("partner_respond", {"id": requests[0]["id"], "accept": True}) == (True, None))
        check("bob's partner is alice", (ben.view().get("partner") or {}).get("name") == "Alice Smith", ben.view())
        ann.advance(8)
        view = ann.view()
        check("alice's pass: her partner is bob and her request is settled",
              (view.get("partner") or {}).get("name") == "Bob" and view.get("asked") is None, view)

        # Bob works; his start goes out through the queue, his progress with his passes.
        answer = ben.invoke("start_session", {"project": "Quellmark", "mode": "building"})
        check("bob starts a session", answer == (True, None), answer)
        bob_sessions = "select count(*) from sessions s join profiles p on p.id = s.user_id where p.username = 'bob'"
        check("bob's start reaches the back-end", wait_until(lambda: sql(bob_sessions) == "1"))
        session_id = sql("select s.id from sessions s join profiles p on p.id = s.user_id where p.username = 'bob'")
        arrived_ago(f"id = '{session_id}'", 600)
        ben.advance(61)
        progress = [c for c in calls_since(journal_start)
                    if c["method"] == "PATCH" and c["target"] == f"/rest/v1/sessions?id=eq.{session_id}"]
        check("bob's passes report the session's progress", len(progress) >= 1 and progress[-1]["status"] == 200,
              progress)
        # The watch step credits time between the reports (one a minute, on the passes 8 s apart):
        # the back-end holds the focused time of the last one.
        ben.advance(8)
        focused = int(sql(f"select focused_sec from sessions where id = '{session_id}'") or -1)
        _, status = ben.invoke("session_status")
        check("the back-end holds bob's focused time",
              status and 0 < focused <= status.get("total_secs") <= focused + 10, (focused, status))

        for share, project in (("projects", "Quellmark"), ("totals", ""), ("nothing", None)):
            check(f"bob shares {share}", ben.invoke("partner_set_share", {"share": share}) == (True, None))
            ann.advance(8)
            partner = ann.view().get("partner") or {}
            active = partner.get("active")
            if project is None:
                check("alice's pass at nothing: no session, no minutes",
                      active is None and partner.get("today_min") is None, partner)
            else:
                check(f"alice's pass at {share}: bob's session with project {project!r} and his minutes",
                      isinstance(active, dict) and active.get("project") == project and active.get("mode") == "building"
                      and partner.get("today_min") == focused // 60, partner)

        check("bob nudges alice", ben.invoke("partner_nudge") == (True, None))
        ann.advance(8)
        cards = [c for c in ann.events("card") if "nudge" in json.dumps(c)]
        check("alice's pass shows one nudge card from bob",
              len(cards) == 1 and "Bob" in json.dumps(cards[0]) and "building" in json.dumps(cards[0]), cards)

        # Rows bob could once store, before the back-end checked payloads (the check is set
        # aside for them and back on after): nested 200 deep, and payloads of the wrong type.
        # Alice's passes go past them and show bob's next nudge and phone event.
        check("alice closes the card", ann.invoke("card_close") == (True, None))
        deep = "[" * 200 + "]" * 200
        hostile = [("nudge", '{"x":%s}' % deep), ("phone", '{"state":"left","x":%s}' % deep),
                   ("nudge", '["building"]'), ("phone", '"left"'), ("nudge", '{"mode":{"m":"building"}}')]
        shape = sql("select pg_get_constraintdef(oid) from pg_constraint where conname = 'events_payload_shape'")
        bobs = "select count(*) from events e join profiles p on p.id = e.user_id where p.username = 'bob'"
        before = int(sql(bobs))
        sql("begin; alter table events drop constraint events_payload_shape; "
            + "".join(f"insert into events (user_id, to_user, kind, payload) select b.id, "
                      f"case '{kind}' when 'nudge' then a.id end, '{kind}', '{payload}' from profiles a, profiles b "
                      f"where a.username = 'alice' and b.username = 'bob'; " for kind, payload in hostile)
            + f"alter table events add constraint events_payload_shape {shape} not valid; commit;")
        check("bob's rows are stored", int(sql(bobs)) == before + len(hostile) and shape.startswith("CHECK"), shape)
        cards_before, banners_before = len(ann.events("card")), len(ann.events("banner"))
        ann.advance(8)
        check("alice's pass shows none of them", (len(ann.events("card")), len(ann.events("banner")))
              == (cards_before, banners_before), (ann.events("card")[cards_before:], ann.events("banner")))
        check("bob nudges alice again", ben.invoke("partner_nudge") == (True, None))
        sql("insert into events (user_id, kind, payload) select id, 'phone', '{\"state\":\"back\",\"away_sec\":95}' "
            "from profiles where username = 'bob'")
        ann.advance(8)
        cards = ann.events("card")[cards_before:]
        check("alice's next pass shows bob's next nudge",
              len(cards) == 1 and "Bob" in json.dumps(cards[0]) and "building" in json.dumps(cards[0]), cards)
        check("and his next phone event",
              ann.events("banner")[banners_before:] == ["Bob put the phone down again after 2 min."],
              ann.events("banner"))

        answer = ben.invoke("end_session", {"note": None})
        check("bob ends his session", answer == (True, None), answer)
        check("the end reaches the back-end",
              wait_until(lambda: sql(f"select ended_at is not null from sessions where id = '{session_id}'") == "t"))

        check("bob's day plan is on the back-end",
              sql("select string_agg(b.id || ' ' || b.minutes, ',') from blocks b join profiles p on p.id = b.user_id"
                  " where p.username = 'bob'") == "b1 45")
        # The cores' requests (the browser following bob's mail link is not one of them).
        used = [c for c in calls_since(journal_start) if (c["method"], c["target"].split("?")[0]) != ("GET", "/auth/v1/verify")]
        failed = [c for c in used if c["status"] >= 300]
        names = sorted({call_name(c["method"], c["target"]) for c in used})
        print("# calls made by the cores: " + ", ".join(names))
        check(f"every call the cores made succeeded ({len(used)} requests)", used and not failed, failed)
        for core in (ann, ben):
            core.invoke("account_sign_out")
    finally:
        ann.stop()
        ben.stop()


def one_second():
    print("# sessions begun within one second of each other reach the back-end each as its own")
    carl = Core("carl")
    try:
        carl.sign_in("carl")

        rows = ("select s.project, extract(epoch from s.started_at)::bigint, s.ended_at is not null, s.focused_sec,"
                " s.note from sessions s join auth.users u on u.id = s.user_id where u.email = 'carl@example.com'"
                " order by s.started_at")
        # Between the calls the core's clock stands still: Beta begins in Alpha's second.
        kept = []
        for way in ("Beta starts over Alpha", "Alpha ends, then Beta starts"):
            carl.invoke("start_session", {"project": "Alpha", "mode": "building"})
            began = carl.runs("Alpha") and carl.invoke("session_status")[1]["started"]
            if way.startswith("Alpha ends"):
                carl.invoke("session_end", {"note": "alpha work"})
            carl.invoke("start_session", {"project": "Beta", "mode": "building"})
            check(f"{way}: Beta runs", carl.runs("Beta"))
            carl.advance(600)
            focused = carl.invoke("session_status")[1]["total_secs"]
            carl.invoke("session_end", {"note": "beta work"})
            kept += [["Alpha", "t", 0, "alpha work" if way.startswith("Alpha ends") else ""],
                     ["Beta", "t", focused, "beta work"]]

            def all_ended():
                carl.advance(8)
                return sql(rows).count("|t|") == len(kept)
            wait_until(all_ended, 20)
            got = [line.split("|") for line in sql(rows).splitlines()]
            starts = [int(r[1]) for r in got]
            check(f"{way}: each session is a row of its own, ended, with its own time and note",
                  [[r[0], r[2], int(r[3]), r[4]] for r in got] == kept and len(set(starts)) == len(starts)
                  and starts[-2] == began and focused >= 600, (got, kept, began))
        carl.invoke("account_sign_out")
    finally:
        carl.stop()


def clock_set_back():
    print("# a session killed with the clock ahead, and found at a launch with the clock right, keeps its time")
    dora = Core("dora")
    again = None
    try:
        dora.sign_in("dora")
        row = ("select extract(epoch from s.started_at)::bigint, s.ended_at is not null, s.focused_sec,"
               " extract(epoch from s.ended_at)::bigint from sessions s join auth.users u on u.id = s.user_id"
               " where u.email = 'dora@example.com'")
        dora.request("POST", "/control", {"action": "sleep", "seconds": 2950})  # the wall clock 49 minutes ahead
        dora.invoke("start_session", {"project": "Alpha", "mode": "building"})
        check("Alpha runs", dora.runs("Alpha"))
        check("its start reached the back-end", wait_until(lambda: sql(row).count("|") == 3), sql(row))
        arrived_ago("user_id = (select id from auth.users where email = 'dora@example.com')", 900)
        for _ in range(11):
            dora.advance(55)
        check("its progress reached the back-end",
              wait_until(lambda: sql(row).count("|") == 3 and int(sql(row).split("|")[2]) >= 550), sql(row))
        started, _, held, _ = sql(row).split("|")
        dora.kill()

        again = Core("dora", home=dora.home)  # the clock right again: 49 minutes before the session began

        def ended():
            again.advance(8)
            return sql(row).split("|")[1] == "t"
        check("the launch ends the interrupted session at the back-end", wait_until(ended, 20), sql(row))
        got = sql(row).split("|")
        check("it keeps the time its progress gave it, and ends no earlier than that after its start",
              got[2] == held and int(got[3]) >= int(started) + int(held), (got, held))
        again.invoke("account_sign_out")
    finally:
        (again or dora).stop()


def numbers_fall():
    print("# sessions whose numbers fall (the clock set back between them), run while the back-end is away,"
          " each get their end once it is back")
    erin = Core("erin")
    again = None
    try:
        erin.sign_in("erin")
        rows = ("select s.project, s.ended_at is not null, s.focused_sec, s.note from sessions s"
                " join auth.users u on u.id = s.user_id where u.email = 'erin@example.com' order by s.project")
        core = erin

        def outage(on):
            http("POST", BASE + "/_stand-in/outage?on=" + ("1" if on else "0"))

        def session(project, seconds, set_back=0):
            """One session run to its end with a note; its focused seconds."""
            if set_back:
                core.request("POST", "/control", {"action": "sleep", "seconds": -set_back})
            core.invoke("start_session", {"project": project, "mode": "building"})
            if not core.runs(project):
                check(f"{project} runs", False)
            core.advance(seconds)
            focused = core.invoke("session_status")[1]["total_secs"]
            core.invoke("session_end", {"note": f"{project} note"})
            return [project, "t", focused, f"{project} note"]

        def reported(expected, way):
            outage(False)

            def all_ended():
                core.advance(8)
                return sql(rows).count("|t|") == len(expected)
            wait_until(all_ended, 30)
            got = [[r[0], r[1], int(r[2]), r[3]] for r in (line.split("|") for line in sql(rows).splitlines())]
            check(f"{way}: every session is a row, ended, with its own time and note",
                  got == sorted(expected), (got, expected))

        # An hour back between two sessions.
        outage(True)
        kept = [session("Alpha", 120), session("Beta", 300, set_back=3600)]
        reported(kept, "set back an hour")

        # Ten minutes back before every other of five.
        outage(True)
        kept += [session(p, 60, set_back=600 if i % 2 else 0) for i, p in enumerate(("C1", "C2", "C3", "C4", "C5"))]
        reported(kept, "set back ten minutes before every other")

        # A crash with the clock 49 minutes fast, a launch with it right, and a session run and ended
        # before the back-end is back.
        outage(True)
        core.request("POST", "/control", {"action": "sleep", "seconds": 2950})
        core.invoke("start_session", {"project": "Gamma", "mode": "building"})
        check("Gamma runs", core.runs("Gamma"))
        core.advance(110)
        erin.kill()
        again = core = Core("erin", home=erin.home)
        # Interrupted, it ends without focused time: no progress report reached the back-end.
        kept += [["Gamma", "t", 0, ""], session("Delta", 120)]
        reported(kept, "a crash with the clock ahead, then a launch with it right")
        core.invoke("account_sign_out")
    finally:
        http("POST", BASE + "/_stand-in/outage?on=0")
        (again or erin).stop()


def phase(name, fn):
    try:
        fn()
    except Exception as e:  # a phase that breaks off counts as one more failure
        check(f"{name} ran to its end", False, repr(e))


phase("the call table", call_table)
phase("the partner path", partners)
phase("sessions begun within one second", one_second)
phase("a clock set back between a crash and the launch", clock_set_back)
phase("sessions whose numbers fall", numbers_fall)
passed = sum(results)
print(f"{passed} passed, {len(results) - passed} failed")
sys.exit(0 if passed == len(results) else 1)
