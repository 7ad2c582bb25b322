-- Session reports as the operation queue sends them: a start, progress, an end; each possibly twice.
set search_path = public, tap, tests;
begin;
select plan(20);

select tests.new_user('alice'), tests.new_user('bob');

select tests.login('alice');
select tests.rpc('start_session',
  '{"device":null,"mode":"building","project":"Thesis","started_at":"2026-12-14T09:00:00+00:00","target_min":90}') as started \gset
select matches(:'started'::json ->> 'id', '^[0-9a-f-]{36}$', 'start_session answers the new id as text');
select is(json_typeof(:'started'::json -> 'id'), 'string', 'the id is a JSON string');
select is(tests.rpc('start_session',
  '{"device":null,"mode":"building","project":"Thesis","started_at":"2026-12-14T09:00:00+00:00","target_min":90}') ->> 'id',
  :'started'::json ->> 'id', 'the same start sent again finds the same session');
select is((select count(*) from sessions), 1::bigint, 'and makes no second one');
select lives_ok($$select tests.rpc('start_session', '{"device":null,"mode":"studying","project":"Studying","started_at":"2026-12-13T09:00:00+00:00","target_min":null}')$$,
                'a start without a target');

-- PATCH /rest/v1/sessions?id=eq.<id> {"focused_sec":…}
select is(tests.patch('sessions', format('id = %L', :'started'::json ->> 'id'), '{"focused_sec":600}'), 1::bigint,
          'progress is reported');
select tests.patch('sessions', format('id = %L', :'started'::json ->> 'id'), '{"focused_sec":300}');
select is((select focused_sec from sessions where id = (:'started'::json ->> 'id')::uuid), 600::bigint,
          'a late, smaller progress report does not lower the time');
select throws_ok(format($$select tests.patch('sessions', %L, '{"note":"x"}')$$, format('id = %L', :'started'::json ->> 'id')),
                 '42501', null, 'a client changes nothing of a session but its time');
select throws_ok($$select tests.insert('sessions', '{"project":"x","mode":"building","started_at":"2026-12-14T10:00:00+00:00"}')$$,
                 '42501', null, 'a client cannot make a session without start_session');

select lives_ok(format($$select tests.rpc('end_session', '{"device":null,"ended_at":"2026-12-14T10:30:00+00:00","focused_sec":5000,"note":"Chapter 2","reason":"early","session":"%s"}')$$,
                       :'started'::json ->> 'id'), 'end_session');
select results_eq(format('select ended_at, focused_sec, note, reason from sessions where id = %L', :'started'::json ->> 'id'),
                  $$values ('2026-12-14T10:30:00+00:00'::timestamptz, 5000::bigint, 'Chapter 2', 'early')$$,
                  'the end is stored');
select lives_ok(format($$select tests.rpc('end_session', '{"device":null,"ended_at":"2026-12-14T11:00:00+00:00","focused_sec":1,"note":null,"reason":"done","session":"%s"}')$$,
                       :'started'::json ->> 'id'), 'the end sent again');
select tests.patch('sessions', format('id = %L', :'started'::json ->> 'id'), '{"focused_sec":9000}');
select results_eq(format('select ended_at, focused_sec, note, reason from sessions where id = %L', :'started'::json ->> 'id'),
                  $$values ('2026-12-14T10:30:00+00:00'::timestamptz, 5000::bigint, 'Chapter 2', 'early')$$,
                  'an ended session keeps its end against a second end and late progress');

-- The end queued after a crash knows no time; the last progress stands.
select tests.rpc('start_session', '{"device":null,"mode":"planning","project":"Plan","started_at":"2026-12-14T12:00:00+00:00","target_min":null}') as crashed \gset
select tests.patch('sessions', format('id = %L', :'crashed'::json ->> 'id'), '{"focused_sec":700}');
select tests.rpc('end_session', format('{"device":null,"ended_at":"2026-12-14T13:00:00+00:00","focused_sec":0,"note":null,"reason":"timeout","session":"%s"}',
                                       :'crashed'::json ->> 'id')::json);
select results_eq(format('select focused_sec, reason from sessions where id = %L', :'crashed'::json ->> 'id'),
                  $$values (700::bigint, 'timeout')$$, 'a crashed session keeps its reported time');

-- The end of a crashed session told by a clock set back since lies before its start: the time
-- the session held stays, and it ends no earlier than that time after its start.
select tests.rpc('start_session', '{"device":null,"mode":"building","project":"Thesis","started_at":"2026-12-14T18:37:53+00:00","target_min":null}') as behind \gset
select tests.patch('sessions', format('id = %L', :'behind'::json ->> 'id'), '{"focused_sec":584}');
select tests.rpc('end_session', format('{"device":null,"ended_at":"2026-12-14T17:48:45+00:00","focused_sec":0,"note":null,"reason":"timeout","session":"%s"}',
                                       :'behind'::json ->> 'id')::json);
select results_eq(format('select ended_at, focused_sec from sessions where id = %L', :'behind'::json ->> 'id'),
                  $$values ('2026-12-14T18:47:37+00:00'::timestamptz, 584::bigint)$$,
                  'an end before the start keeps the time held and moves to after it');
-- An end's own figure is still held to the wall time from the start to that end.
select tests.rpc('start_session', '{"device":null,"mode":"building","project":"Thesis","started_at":"2026-12-14T20:00:00+00:00","target_min":null}') as short \gset
select tests.rpc('end_session', format('{"device":null,"ended_at":"2026-12-14T20:01:00+00:00","focused_sec":5000,"note":null,"reason":"done","session":"%s"}',
                                       :'short'::json ->> 'id')::json);
select results_eq(format('select ended_at, focused_sec from sessions where id = %L', :'short'::json ->> 'id'),
                  $$values ('2026-12-14T20:01:00+00:00'::timestamptz, 60::bigint)$$,
                  'an end claims no more time than lies between its start and its end');

select tests.login('bob');
select throws_ok(format($$select tests.rpc('end_session', '{"device":null,"ended_at":"2026-12-14T13:00:00+00:00","focused_sec":1,"note":null,"reason":"done","session":"%s"}')$$, id),
                 'P0001', 'not_found', d)
from (values (:'crashed'::json ->> 'id', 'end_session: another user''s session'),
             (gen_random_uuid()::text, 'end_session: an unknown session'),
             ('not-an-id', 'end_session: an id that is no uuid')) as t(id, d);
select throws_ok($$select tests.rpc('start_session', '{"device":null,"mode":"resting","project":"x","started_at":"2026-12-14T09:00:00+00:00","target_min":null}')$$,
                 '23514', null, 'start_session: an unknown mode');

select * from finish();
rollback;
