-- Tables of the accountability back-end, with the triggers that keep them consistent.
-- Clients reach them through the REST interface as the `authenticated` role; what each may see or
-- change is fixed in 02_policies.sql, the procedures in the files after it.

-- Helpers that must never be callable through the REST interface live outside `public`.
create schema private;

create table public.profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  name text not null default '' check (char_length(name) <= 40),
  -- Null until the user picks one; stored already normalised, so uniqueness is case-blind.
  username text unique check (username ~ '^[a-z0-9_]{3,20}$'),
  share text not null default 'totals' check (share in ('totals', 'projects', 'nothing')),
  daily_target_min integer not null default 0 check (daily_target_min between 0 and 1440),
  -- Any text is kept: a zone the server does not know is read as UTC rather than refused, so an
  -- unusual system zone cannot stop the target from being stored.
  tz text not null default 'UTC' check (char_length(tz) between 1 and 64),
  updated_at timestamptz not null default now()
);

-- The day plan, uploaded whole by the desktop app and pruned of deleted blocks.
create table public.blocks (
  user_id uuid not null default auth.uid() references public.profiles (id) on delete cascade,
  id text not null check (char_length(id) between 1 and 64),
  name text not null check (char_length(name) between 1 and 40),
  kind text not null check (kind in ('studying', 'building', 'planning', 'offline')),
  start text not null check (start ~ '^([01][0-9]|2[0-3]):[0-5][0-9]$'),
  minutes integer not null check (minutes between 5 and 1440),
  -- Weekdays, Monday 0; empty for a one-off block, which then goes by its date.
  days smallint[] not null default '{}' check (days <@ '{0,1,2,3,4,5,6}'::smallint[]),
  -- Day keys stay text: one odd key from the app must not fail the upload of the whole plan.
  date text,
  skip text[] not null default '{}',
  nudge boolean not null default false,
  updated_at timestamptz not null default now(),
  primary key (user_id, id),
  check (cardinality(days) > 0 or date is not null)
);

create table public.sessions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null default auth.uid() references public.profiles (id) on delete cascade,
  device text,
  project text not null,
  mode text not null check (mode in ('building', 'planning', 'studying')),
  started_at timestamptz not null,
  target_min bigint check (target_min >= 0),
  ended_at timestamptz,
  focused_sec bigint not null default 0 check (focused_sec >= 0),
  note text,
  reason text check (reason in ('done', 'early', 'timeout')),
  updated_at timestamptz not null default now(),
  -- When the start reached us, by our clock: the session had begun by then, whatever the app's
  -- clock said.
  created_at timestamptz not null default now(),
  -- A start report sent again after a crash finds its session instead of making a second one.
  unique (user_id, started_at)
);
create index sessions_user_started on public.sessions (user_id, started_at desc);

-- Nudges (to the partner) and phone events (the phone client's, readable by its user and partner).
create table public.events (
  id bigint generated always as identity primary key,
  user_id uuid not null default auth.uid() references public.profiles (id) on delete cascade,
  to_user uuid references public.profiles (id) on delete cascade,
  kind text not null check (kind in ('nudge', 'phone')),
  payload jsonb not null check (octet_length(payload::text) <= 4096),
  -- The shape both apps write: one object of plain values (text, number, boolean, null). Any
  -- other payload is no event of theirs and is refused, rather than left for the partner's app
  -- to pass over.
  constraint events_payload_shape check (
    jsonb_typeof(payload) = 'object'
    and not jsonb_path_exists(payload, 'strict $.* ? (@.type() == "object" || @.type() == "array")')
  ),
  created_at timestamptz not null default now(),
  -- The app's id of the queued operation that sent the event: one sent again because its answer
  -- came too late is taken once (the insert ignores a repeat). Null for rows without one (the
  -- phone's, a nudge sent from the page, rows of earlier versions), which never clash.
  op text check (char_length(op) between 1 and 64),
  constraint events_op_once unique (user_id, op),
  check (kind <> 'nudge' or to_user is not null)
);
create index events_to_user_kind on public.events (to_user, kind, id);
create index events_kind_user on public.events (kind, user_id, id);

create table public.partner_requests (
  id bigint generated always as identity primary key,
  from_user uuid not null references public.profiles (id) on delete cascade,
  to_user uuid not null references public.profiles (id) on delete cascade,
  created_at timestamptz not null default now(),
  unique (from_user, to_user),
  check (from_user <> to_user)
);
create index partner_requests_to_user on public.partner_requests (to_user, created_at);

-- Two rows per pair, one from each side; the key makes one partner per user, and the deferred
-- foreign key to the mirrored row keeps the pair symmetric at every commit.
create table public.partners (
  user_id uuid primary key references public.profiles (id) on delete cascade,
  partner_id uuid not null unique references public.profiles (id) on delete cascade,
  since timestamptz not null default now(),
  check (user_id <> partner_id),
  unique (user_id, partner_id),
  foreign key (partner_id, user_id) references public.partners (user_id, partner_id)
    on delete cascade deferrable initially deferred
);

-- Every account gets its profile the moment the auth service creates it.
create function private.handle_new_user() returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
  insert into public.profiles (id) values (new.id) on conflict (id) do nothing;
  return new;
end
$$;
create trigger on_auth_user_created
  after insert on auth.users
  for each row execute function private.handle_new_user();
-- Accounts made before the schema was applied.
insert into public.profiles (id) select id from auth.users on conflict (id) do nothing;

create function private.touch_updated_at() returns trigger
language plpgsql set search_path = ''
as $$
begin
  new.updated_at := now();
  return new;
end
$$;
create trigger profiles_touch before update on public.profiles
  for each row execute function private.touch_updated_at();

-- A moment a session report names must be one a session can have: a real one (not infinite), not
-- before 2020, when no session of ours ran, and at most a day after our now, as far as the clock of
-- an app set to the wrong zone runs ahead of ours. Anything else is refused, and nothing of the
-- report is stored.
create function private.check_session_moment(at timestamptz, what text) returns void
language plpgsql stable set search_path = ''
as $$
begin
  if not isfinite(at) or at < timestamptz '2020-01-01 00:00:00+00' or at > now() + interval '1 day' then
    raise exception 'A session''s % must lie between 2020-01-01 and a day from now, not at %.', what, at
      using errcode = 'datetime_field_overflow';
  end if;
end
$$;

-- Focused time only grows while a session runs: a progress report that arrives late, or the
-- end report of a crashed session (which knows no time at all), never lowers what was reported.
-- Once ended, a session's time is final. Every change counts as a sign of life for `active`.
-- A report holds at most the time the session can have run when it reaches us, by our clock:
-- since its start, or, when the app's clock runs ahead of ours, since its start reached us; with
-- a minute to spare for clocks a little apart. An end holds at most the wall time from its start
-- to its end, both told by the app's own clock, and never cuts the time the session held as far
-- as it can have run by the end's arrival: the end of a crashed session, told by a clock set back
-- since, may lie before its start plus that time, and is then moved to it. So no report carries
-- a session, or its end, past what was real.
create function private.guard_session_time() returns trigger
language plpgsql set search_path = ''
as $$
declare
  ran bigint;  -- the seconds the session can have run by now, by our clock
begin
  -- A session is made by start_session, with no time yet: the bounds on time are the reports'.
  if tg_op = 'INSERT' then
    perform private.check_session_moment(new.started_at, 'start');
    if new.ended_at is not null then
      perform private.check_session_moment(new.ended_at, 'end');
    end if;
    return new;
  end if;
  new.updated_at := now();
  ran := greatest(0, floor(extract(epoch from now()) - extract(epoch from least(new.started_at, new.created_at))));
  if old.ended_at is not null then
    new.focused_sec := old.focused_sec;
    new.ended_at := old.ended_at;
  elsif new.ended_at is null then
    new.focused_sec := greatest(old.focused_sec, least(coalesce(new.focused_sec, 0), ran + 60));
  else
    perform private.check_session_moment(new.ended_at, 'end');
    new.focused_sec := greatest(least(old.focused_sec, ran),
                                least(coalesce(new.focused_sec, 0),
                                      floor(extract(epoch from new.ended_at) - extract(epoch from new.started_at))));
    new.ended_at := greatest(new.ended_at, new.started_at + make_interval(secs => least(old.focused_sec, ran)));
  end if;
  return new;
end
$$;
create trigger sessions_guard before insert or update on public.sessions
  for each row execute function private.guard_session_time();
