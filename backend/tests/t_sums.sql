-- Focused time and the bigint range: a report cannot make a session longer than it lasted, and
-- the partner's day holds at most a day, however its rows got there.
set search_path = public, tap, tests;
begin;
select plan(4);

select tests.new_user(n) from unnest('{alice,bob}'::text[]) n;
update profiles set username = n from unnest('{alice,bob}'::text[]) n where id = tests.uid(n);
select tests.login('bob');
select tests.rpc('request_partner', '{"username":"alice"}');
select tests.login('alice');
select tests.rpc('request_partner', '{"username":"bob"}');

-- Reports of the largest bigint, made by alice on her own sessions: each is cut to the span.
select tests.rpc('start_session', format('{"device":null,"mode":"building","project":"Running","started_at":"%s","target_min":null}',
                                         now() - interval '2 hours')::json) as running \gset
select tests.rpc('start_session', format('{"device":null,"mode":"building","project":"Ended","started_at":"%s","target_min":null}',
                                         now() - interval '5 hours')::json) as ended \gset
select tests.rpc('start_session', format('{"device":null,"mode":"building","project":"Ahead","started_at":"%s","target_min":null}',
                                         now() + interval '1 hour')::json) as ahead \gset
select tests.patch('sessions', format('id = %L', id), '{"focused_sec":9223372036854775807}')
from unnest(array[:'running'::json ->> 'id', :'ahead'::json ->> 'id']) id;
select tests.rpc('end_session', format('{"device":null,"ended_at":"%s","focused_sec":9223372036854775807,"note":null,"reason":"done","session":"%s"}',
                                       now() - interval '4 hours 30 minutes', :'ended'::json ->> 'id')::json);
select results_eq($$select project, focused_sec from sessions order by project$$,
                  $$values ('Ahead', 82800::bigint), ('Ended', 1800::bigint), ('Running', 93600::bigint)$$,
                  'an ended session holds at most its span; a running one the time since its start and a day (clocks differ)');
select tests.patch('sessions', format('id = %L', :'running'::json ->> 'id'), '{"focused_sec":60}');
select is((select focused_sec from sessions where project = 'Running'), 93600::bigint,
          'and a cut report still never lowers the time');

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
