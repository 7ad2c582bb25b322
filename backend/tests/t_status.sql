-- What partner_status answers at each sharing level, from a fixture of ten days of sessions:
-- alice meets her 30 minutes every day; bob meets his 60 every day but one (the Monday of this week,
-- or four days ago on a Monday, so that the miss shows in the week whenever it can), and today only
-- with the session still running.
set search_path = public, tap, tests;
begin;
select plan(10);

select tests.new_user(n) from unnest('{alice,bob,carol}'::text[]) n;
update profiles set username = p.u, name = p.n
from (values ('alice', 'Alice Adams'), ('bob', 'Bob Brown'), ('carol', 'Carol')) as p(u, n)
where id = tests.uid(p.u);
-- A zone the server does not know counts as UTC.
update profiles set tz = 'Mars/Olympus' where id = tests.uid('bob');

select case extract(isodow from now() at time zone 'UTC')::int when 1 then 4
       else extract(isodow from now() at time zone 'UTC')::int - 1 end as miss \gset

insert into blocks (user_id, id, name, kind, start, minutes, days) values
  (tests.uid('bob'), 'deep', 'Deep work', 'building', '09:00', 60, '{0,1,2,3,4,5,6}'),
  (tests.uid('bob'), 'walk', 'Walk', 'offline', '12:00', 120, '{0,1,2,3,4,5,6}'),
  (tests.uid('alice'), 'read', 'Reading', 'studying', '08:00', 30, '{0,1,2,3,4,5,6}');
-- Blocks skipped on every day of the fixture: they add nothing to bob's targets, so the days he
-- met stay met.
insert into blocks (user_id, id, name, kind, start, minutes, days, date, skip)
select tests.uid('bob'), b.id, 'Trip', 'building', '14:00', 120, b.days, b.date,
       array(select to_char((now() at time zone 'UTC')::date - k, 'YYYY-MM-DD') from generate_series(0, 9) k)
from (values ('weekly', '{0,1,2,3,4,5,6}'::smallint[], null),
             ('once', '{}', to_char(now() at time zone 'UTC', 'YYYY-MM-DD'))) as b(id, days, date);

create function pg_temp.day(k int) returns timestamptz language sql as $$
  select ((now() at time zone 'UTC')::date - k)::timestamp at time zone 'UTC'
$$;
insert into sessions (user_id, project, mode, started_at, ended_at, focused_sec)
select tests.uid('bob'), 'Thesis', 'building', pg_temp.day(k) + interval '1 second', pg_temp.day(k) + interval '2 hours',
       case k when :miss then 1800 else 3600 end
from generate_series(1, 9) k
union all
select tests.uid('alice'), 'Reading', 'studying', pg_temp.day(k) + interval '1 second', pg_temp.day(k) + interval '1 hour', 1830
from generate_series(0, 9) k
union all
select tests.uid('bob'), 'Thesis', 'building', pg_temp.day(0), pg_temp.day(0) + interval '1 hour', 2400;
insert into sessions (user_id, project, mode, started_at, focused_sec)
values (tests.uid('bob'), 'Thesis', 'studying', pg_temp.day(0) + interval '2 seconds', 1200);

-- This week, Monday first: null after today, false on the missed day (or every day when hidden).
create function pg_temp.week(miss int, hidden boolean default false) returns jsonb language sql as $$
  with t as (select (now() at time zone 'UTC')::date as today)
  select jsonb_agg(case when d > today then null
                        when hidden or d = today - miss then false
                        else true end order by d)
  from t, lateral (select (today - extract(isodow from today)::int + 1 + i) as d from generate_series(0, 6) i) w
$$;
create function pg_temp.status_of(who text) returns jsonb language plpgsql as $$
begin
  perform tests.login(who);
  return tests.rpc('partner_status', '{}')::jsonb;
end $$;

select is(pg_temp.status_of('alice'), null, 'no partner: null');

select tests.login('bob');
select tests.rpc('request_partner', '{"username":"alice"}');
select tests.login('alice');
select tests.rpc('request_partner', '{"username":"bob"}');
reset role;
update partners set since = now() - interval '30 days';

select pg_temp.status_of('alice') as totals \gset
select is(:'totals'::jsonb, jsonb_build_object(
  'id', tests.uid('bob'), 'name', 'Bob Brown',
  'active', jsonb_build_object('mode', 'studying', 'project', '', 'started_at', to_char(pg_temp.day(0), 'YYYY-MM-DD"T"00:00:02"+00:00"')),
  'today_min', 60, 'target_min', 60, 'together', :miss,
  'week', jsonb_build_object('me', pg_temp.week(-1), 'them', pg_temp.week(:miss))),
  'totals: time, target, streak and week; a running session without its project');

select tests.login('bob');
select tests.patch('profiles', format('id = %L', tests.uid('bob')), '{"share":"projects"}');
select is(pg_temp.status_of('alice'), jsonb_set(:'totals', '{active,project}', '"Thesis"'),
          'projects: the same with the running session''s project');

select tests.login('bob');
select tests.patch('profiles', format('id = %L', tests.uid('bob')), '{"share":"nothing"}');
select is(pg_temp.status_of('alice'), jsonb_build_object(
  'id', tests.uid('bob'), 'name', 'Bob Brown', 'active', null, 'today_min', null, 'target_min', null, 'together', 0,
  'week', jsonb_build_object('me', pg_temp.week(-1), 'them', pg_temp.week(-1, true))),
  'nothing: only who the partner is');

select is(pg_temp.status_of('bob'), jsonb_build_object(
  'id', tests.uid('alice'), 'name', 'Alice Adams', 'active', null, 'today_min', 30, 'target_min', 30, 'together', :miss,
  'week', jsonb_build_object('me', pg_temp.week(:miss), 'them', pg_temp.week(-1))),
  'the other side sees by the other sharing level, its own week as "me"');

-- The streak counts only days as partners, and from yesterday while today is still open.
reset role;
update partners set since = now() - interval '1 day';
select is(pg_temp.status_of('bob') -> 'together', to_jsonb(least(2, :miss)), 'the streak starts with the partnership');
reset role;
update partners set since = now() - interval '30 days';
delete from sessions where user_id = tests.uid('bob') and started_at = pg_temp.day(0);
select is(pg_temp.status_of('bob') -> 'together', to_jsonb(:miss - 1), 'today not met yet: the streak runs to yesterday');
select is(pg_temp.status_of('bob') -> 'week' -> 'me' -> (extract(isodow from now() at time zone 'UTC')::int - 1), 'false',
          'and today is not met in the week');

-- Without an uploaded plan the daily target the app sent is the target.
reset role;
delete from blocks where user_id = tests.uid('bob');
update profiles set daily_target_min = 15, share = 'totals' where id = tests.uid('bob');
select is(pg_temp.status_of('alice') -> 'target_min', '15', 'no day plan: the daily target sent by the app');

-- A session whose app stopped reporting is not shown as running.
reset role;
alter table sessions disable trigger sessions_guard;
update sessions set updated_at = now() - interval '6 minutes' where ended_at is null;
alter table sessions enable trigger sessions_guard;
select is(pg_temp.status_of('alice') -> 'active', 'null', 'a session silent for over 5 minutes is not active');

select * from finish();
rollback;
