-- What the back-end keeps of a session's time and shows of a day: a moment no session can have
-- is refused; a progress report holds at most what the session can have run by the time it
-- arrives, so an end cannot be carried far past it; and the partner's day holds at most a day,
-- however its rows got there.
set search_path = public, tap, tests;
begin;
select plan(15);

select tests.new_user(n) from unnest('{alice,bob}'::text[]) n;
update profiles set username = n from unnest('{alice,bob}'::text[]) n where id = tests.uid(n);
select tests.login('bob');
select tests.rpc('request_partner', '{"username":"alice"}');
select tests.login('alice');
select tests.rpc('request_partner', '{"username":"bob"}');

-- A moment this far from now, written as the app writes it (whole seconds, so cut below now).
create function pg_temp.moment(from_now interval) returns text language sql stable as $$
  select to_char((now() + from_now) at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"+00:00"')
$$;

select tests.rpc('start_session', format('{"device":null,"mode":"building","project":"Open","started_at":"%s","target_min":null}',
                                         pg_temp.moment('-1 hour'))::json) ->> 'id' as open \gset
select throws_ok(format(call, at), '22008', null, what || ' ' || d)
from (values ('start_session refuses a start',
              $$select tests.rpc('start_session', '{"device":null,"mode":"building","project":"x","started_at":"%s","target_min":null}')$$),
             ('end_session refuses an end',
              format($$select tests.rpc('end_session', '{"device":null,"ended_at":"%%s","focused_sec":60,"note":null,"reason":"done","session":"%s"}')$$,
                     :'open'))) as p(what, call),
     (values ('infinity', 'at infinity'), ('-infinity', 'at minus infinity'),
             ('2019-12-31T23:59:59+00:00', 'before 2020'), (pg_temp.moment('1 day 1 minute'), 'over a day ahead')) as m(at, d);
select throws_ok(format($$select tests.rpc('end_session', '{"device":null,"ended_at":"infinity","focused_sec":60,"note":null,"reason":"done","session":"%s"}')$$, :'open'),
                 '22008', 'A session''s end must lie between 2020-01-01 and a day from now, not at infinity.',
                 'the refusal says why');
select lives_ok(format($$select tests.rpc('start_session', '{"device":null,"mode":"building","project":"x","started_at":"%s","target_min":null}')$$,
                       pg_temp.moment('23 hours 59 minutes')),
                'a start told by a clock up to a day ahead is taken');

-- Sessions told as started at `started` from now by the app's clock, whose start reached the
-- back-end `arrived` ago; each reports `report` seconds once.
reset role;
create temp table cases (project text, started interval, arrived interval, report bigint, held bigint);
insert into cases values
  ('A minute old', '-1 minute', '0', 80000, 120),
  ('Two hours old', '-2 hours', '0', 9223372036854775807, 7260),
  ('Two hours old, no figure', '-2 hours 1 second', '0', null, 0),
  ('Clock 3 hours ahead', '1 hour', '2 hours', 7200, 7200),
  ('Clock 3 hours ahead, more', '1 hour 1 second', '2 hours', 9223372036854775807, 7260),
  ('Clock ahead, just arrived', '1 hour 2 seconds', '0', 9223372036854775807, 60);
grant select on cases to authenticated;
select tests.login('alice');
select tests.rpc('start_session', format('{"device":null,"mode":"building","project":"%s","started_at":"%s","target_min":null}',
                                         project, pg_temp.moment(started))::json)
from cases;
reset role;
update sessions s set created_at = now() - c.arrived from cases c where s.project = c.project;
select tests.login('alice');
select tests.patch('sessions', format('project = %L', project), json_build_object('focused_sec', report)) from cases;
select results_eq($$select s.project, s.focused_sec from sessions s join cases using (project) order by 1$$,
                  $$select project, held from cases order by 1$$,
                  'a report holds at most the time since the start, or since it reached us from a clock ahead, and a minute');
select tests.patch('sessions', format('project = %L', 'Two hours old'), '{"focused_sec":60}');
select is((select focused_sec from sessions where project = 'Two hours old'), 7260::bigint,
          'and a cut report still never lowers the time');

-- The app's own end after an inflated report, and the end of a crashed session from a clock
-- that ran ahead, told by the same clock set right.
select tests.rpc('end_session', format('{"device":null,"ended_at":"%s","focused_sec":%s,"note":null,"reason":"%s","session":"%s"}',
                                       pg_temp.moment('0'), f, reason, id)::json)
from (select id, case project when 'A minute old' then 60 else 0 end as f,
             case project when 'A minute old' then 'done' else 'timeout' end as reason
      from sessions where project in ('A minute old', 'Clock 3 hours ahead')) e;
select results_eq($$select project, ended_at - date_trunc('second', now()), focused_sec from sessions
                    where project in ('A minute old', 'Clock 3 hours ahead') order by 1$$,
                  $$values ('A minute old', interval '0', 60::bigint),
                           ('Clock 3 hours ahead', interval '3 hours', 7200::bigint)$$,
                  'an honest end cuts an inflated report to the time that really passed; a crash end keeps what was held');

-- Rows past the bigint range's sum, written straight into the table, and a plan of two whole
-- days: the partner's day still holds one day.
reset role;
insert into sessions (user_id, project, mode, started_at, ended_at, focused_sec)
select tests.uid(who), 'Huge', 'building',
       ((now() at time zone 'UTC')::date)::timestamp at time zone 'UTC' + make_interval(secs => k),
       now(), 9223372036854775807
from unnest('{alice,bob}'::text[]) who, generate_series(1, 2) k;
insert into blocks (user_id, id, name, kind, start, minutes, days)
select tests.uid('bob'), b, 'All day', 'building', '00:00', 1440, '{0,1,2,3,4,5,6}' from unnest('{one,two}'::text[]) b;
create function pg_temp.status_of(who text) returns jsonb language plpgsql as $$
begin
  perform tests.login(who);
  return tests.rpc('partner_status', '{}')::jsonb;
end $$;
select is((select jsonb_build_object('today_min', s -> 'today_min', 'target_min', s -> 'target_min')
           from (select pg_temp.status_of('alice') as s) x),
          '{"today_min": 1440, "target_min": 1440}'::jsonb,
          'the partner''s minutes and target of a day are at most a day''s');
select is(jsonb_array_length(pg_temp.status_of('bob') -> 'week' -> 'me'), 7,
          'and the other side''s answer, over its own week as well');

select * from finish();
rollback;
