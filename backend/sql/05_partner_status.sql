-- What a user sees of his partner, limited by the partner's sharing level:
--   totals   - focused minutes, target, week and streak; a running session without its project
--   projects - the same with the project's name
--   nothing  - only who the partner is
-- Days are each user's own calendar days in his own time zone.

create function private.safe_tz(tz text) returns text
language plpgsql stable set search_path = ''
as $$
begin
  perform now() at time zone tz;
  return tz;
exception when others then
  return 'UTC';
end
$$;

create function private.local_today(uid uuid) returns date
language sql stable set search_path = ''
as $$
  select (now() at time zone private.safe_tz(p.tz))::date from public.profiles p where p.id = uid
$$;

-- One row per day from first to last: whole minutes focused in sessions that began that day, the
-- day's target, and whether it was met. The target is what the uploaded day plan gives for that
-- day (offline blocks left out); a user who never uploaded a plan is judged by the daily target
-- his app last sent.
create function private.day_stats(uid uuid, first date, last date)
returns table (day date, focused_min bigint, target_min bigint, met boolean)
language sql stable set search_path = ''
as $$
  with prof as (
    select private.safe_tz(p.tz) as tz, p.daily_target_min,
           exists (select 1 from public.blocks b where b.user_id = uid) as has_plan
    from public.profiles p where p.id = uid
  ),
  days as (
    select g::date as day from generate_series(first, last, interval '1 day') g
  ),
  focus as (
    -- Summed as numeric (what sum gives for bigint), so no number of rows can overflow the sum.
    select (s.started_at at time zone prof.tz)::date as day, sum(s.focused_sec) as sec
    from public.sessions s, prof
    where s.user_id = uid
      and s.started_at >= first - interval '2 days' and s.started_at < last + interval '2 days'
    group by 1
  ),
  planned as (
    select days.day, coalesce(sum(b.minutes), 0)::bigint as minutes
    from days
    left join public.blocks b
      on b.user_id = uid
     and b.kind <> 'offline'
     and not (to_char(days.day, 'YYYY-MM-DD') = any (b.skip))
     and case when cardinality(b.days) > 0
              then (extract(isodow from days.day)::int - 1)::smallint = any (b.days)
              else b.date = to_char(days.day, 'YYYY-MM-DD') end
    group by days.day
  ),
  -- A day holds 1440 minutes: sessions that overlap (two devices) or reach into the next day, and
  -- blocks planned over one another, never show a day as more, just as the app never sends a
  -- daily target above it.
  judged as (
    select days.day, least(floor(coalesce(focus.sec, 0) / 60), 1440)::bigint as focused_min,
           least(case when prof.has_plan then planned.minutes else prof.daily_target_min end, 1440) as target_min
    from days cross join prof
    join planned on planned.day = days.day
    left join focus on focus.day = days.day
  )
  select j.day, j.focused_min, j.target_min, j.target_min > 0 and j.focused_min >= j.target_min
  from judged j
$$;

create function public.partner_status() returns json
language plpgsql stable security definer set search_path = ''
as $$
declare
  me uuid := private.caller();
  them uuid;
  since date;
  today date := private.local_today(me);
  monday date := today - (extract(isodow from today)::int - 1);
  their public.profiles;
  shown boolean;
  active json;
  today_stats record;
  week_me json;
  week_them json;
  together bigint := 0;
  lo date;
  last_miss date;
  today_met boolean;
begin
  select pr.partner_id, (pr.since at time zone private.safe_tz(mine.tz))::date into them, since
  from public.partners pr join public.profiles mine on mine.id = pr.user_id
  where pr.user_id = me;
  if them is null then
    return null;
  end if;
  select * into their from public.profiles x where x.id = them;
  shown := their.share <> 'nothing';

  select * into today_stats from private.day_stats(them, private.local_today(them), private.local_today(them));

  select json_build_object(
           'mode', s.mode,
           'project', case when their.share = 'projects' then s.project else '' end,
           'started_at', to_char(s.started_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"+00:00"'))
  into active
  from public.sessions s
  where s.user_id = them and s.ended_at is null and s.updated_at > now() - interval '5 minutes'
  order by s.started_at desc
  limit 1;

  -- This week, Monday first, in the caller's calendar; days still to come are null.
  select json_agg(case when d.day > today then null else m.met end order by d.day),
         json_agg(case when d.day > today then null when shown then t.met else false end order by d.day)
  into week_me, week_them
  from (select g::date as day from generate_series(monday, monday + 6, interval '1 day') g) d
  left join private.day_stats(me, monday, today) m on m.day = d.day
  left join private.day_stats(them, monday, today) t on t.day = d.day;

  -- Days in a row on which both met their targets, up to today (or yesterday while today is still
  -- open), counted only since they became partners and at most ten years back: the days after
  -- the last one either of them missed before today.
  if shown then
    lo := greatest(since, today - 3649);
    select max(m.day) filter (where m.day < today and not (m.met and t.met)),
           bool_or(m.met and t.met) filter (where m.day = today)
    into last_miss, today_met
    from private.day_stats(me, lo, today) m join private.day_stats(them, lo, today) t on t.day = m.day;
    together := case when today_met then today else today - 1 end - coalesce(last_miss, lo - 1);
  end if;

  return json_build_object(
    'id', them::text,
    'name', coalesce(nullif(their.name, ''), their.username, ''),
    'active', case when shown then active end,
    'today_min', case when shown then today_stats.focused_min end,
    'target_min', case when shown then today_stats.target_min end,
    'together', together,
    'week', json_build_object('me', week_me, 'them', week_them));
end
$$;
