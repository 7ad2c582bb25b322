-- Nudges between partners and the phone events of a user and his partner, with the queries the
-- app polls with (the phone ones carry no user filter: the policies alone decide).
set search_path = public, tap, tests;
begin;
select plan(27);

select tests.new_user(n) from unnest('{alice,bob,carol}'::text[]) n;
update profiles set username = n from unnest('{alice,bob,carol}'::text[]) n where id = tests.uid(n);
select tests.login('bob');
select tests.rpc('request_partner', '{"username":"alice"}');
select tests.login('alice');
select tests.rpc('request_partner', '{"username":"bob"}');

-- POST /rest/v1/events, return=representation
select tests.insert('events', format('{"kind":"nudge","payload":{"mode":"building","started":true},"to_user":"%s"}', tests.uid('bob'))::json) -> 0 as nudge1 \gset
select is(:'nudge1'::jsonb - 'id' - 'created_at',
          jsonb_build_object('kind', 'nudge', 'op', null, 'payload', '{"mode":"building","started":true}'::jsonb,
                             'to_user', tests.uid('bob'), 'user_id', tests.uid('alice')),
          'a nudge to the partner is stored and answered, sent by the caller');
select tests.insert('events', format('{"kind":"nudge","payload":{"mode":null,"started":false},"to_user":"%s"}', tests.uid('bob'))::json) -> 0 ->> 'id' as nudge2 \gset
select cmp_ok(:'nudge2'::bigint, '>', (:'nudge1'::json ->> 'id')::bigint, 'event ids grow');
select throws_ok(format($$select tests.insert('events', '{"kind":"nudge","payload":{},"to_user":"%s"}')$$, tests.uid('carol')),
                 '42501', null, 'no nudge to someone who is not the partner');
select throws_ok(format($$select tests.insert('events', '{"kind":"nudge","payload":{},"to_user":"%s","user_id":"%s"}')$$, tests.uid('alice'), tests.uid('bob')),
                 '42501', null, 'no event in another user''s name');

-- Phone events, as the phone client writes them.
select tests.login(n), tests.insert('events', format('{"kind":"phone","payload":{"state":"left","block":"Deep work"},"to_user":null}')::json)
from unnest('{alice,bob,carol}'::text[]) n;

select tests.login('bob');
-- GET /rest/v1/events?to_user=eq.<me>&kind=eq.nudge&order=id.desc&limit=1&select=id
select results_eq(format('select id from events where to_user = %L and kind = %L order by id desc limit 1', tests.uid('bob'), 'nudge'),
                  format('values (%s::bigint)', :'nudge2'), 'nudge baseline: the newest nudge to me');
-- GET /rest/v1/events?to_user=eq.<me>&kind=eq.nudge&id=gt.<n>&order=id.asc&select=id,payload
select results_eq(format('select id, payload from events where to_user = %L and kind = %L and id > %s order by id', tests.uid('bob'), 'nudge', :'nudge1'::json ->> 'id'),
                  format($$values (%s::bigint, '{"mode":null,"started":false}'::jsonb)$$, :'nudge2'), 'nudge poll: the newer nudges to me');
-- GET /rest/v1/events?kind=eq.phone&id=gt.0&order=id.asc&select=id,user_id,payload
select set_eq('select user_id from events where kind = ''phone'' and id > 0 order by id',
              format('values (%L::uuid), (%L::uuid)', tests.uid('alice'), tests.uid('bob')),
              'phone poll: my own and my partner''s phone events, nobody else''s');
select is((select payload from events where kind = 'phone' and user_id = tests.uid('alice')), '{"state":"left","block":"Deep work"}'::jsonb,
          'with their payload');
-- GET /rest/v1/events?kind=eq.phone&order=id.desc&limit=1&select=id
select is((select id from events where kind = 'phone' order by id desc limit 1),
          (select id from events where kind = 'phone' and user_id = tests.uid('bob')),
          'phone baseline: the newest phone event in sight, not a stranger''s newer one');

select tests.login('carol');
select is((select count(*) from events where kind = 'nudge'), 0::bigint, 'a third user reads none of the nudges');
select set_eq('select user_id from events', format('values (%L::uuid)', tests.uid('carol')), 'and only his own phone event');

-- Payloads: what the apps write is stored; any other shape is refused, a partner's or not.
select tests.login('alice');
select lives_ok(format($$select tests.insert('events', '{"kind":"phone","payload":{"state":"back","away_sec":95,"block":null},"to_user":"%s"}')$$, tests.uid('bob')),
                'a phone event with a number and a null stored');
select throws_ok(format($$select tests.insert('events', json_build_object('kind', %L, 'payload', %L::json, 'to_user', %L::uuid))$$,
                        kind, payload, case kind when 'nudge' then tests.uid('bob') end),
                 code, null, kind || ' payload refused: ' || why)
from (values
  ('nudge', '{"x":' || repeat('[', 200) || repeat(']', 200) || '}', '23514', 'nested 200 deep'),
  ('phone', '{"state":"left","x":' || repeat('[', 200) || repeat(']', 200) || '}', '23514', 'nested 200 deep'),
  ('nudge', '{"mode":{"name":"building"},"started":true}', '23514', 'an object as a member'),
  ('phone', '{"state":["left"]}', '23514', 'an array as a member'),
  ('nudge', '[{"mode":"building"}]', '23514', 'an array'),
  ('phone', '"left"', '23514', 'a text'),
  ('nudge', '5', '23514', 'a number'),
  ('nudge', 'null', '23502', 'null')
) as hostile(kind, payload, code, why);

-- POST /rest/v1/events?on_conflict=user_id,op with resolution=ignore-duplicates: a queued nudge
-- sent again under its id (its answer came too late) reaches the partner once.
select tests.login('alice');
select is(json_array_length(tests.insert('events', format('{"kind":"nudge","op":"n-1","payload":{"mode":null,"started":false},"to_user":"%s"}', tests.uid('bob'))::json, 'user_id,op', true)),
          1, 'a queued nudge is stored under its id');
select is(tests.insert('events', format('{"kind":"nudge","op":"n-1","payload":{"mode":null,"started":false},"to_user":"%s"}', tests.uid('bob'))::json, 'user_id,op', true)::jsonb,
          '[]'::jsonb, 'the same nudge sent again is taken once, without an error');
select tests.insert('events', format('{"kind":"nudge","op":"n-2","payload":{"mode":null,"started":false},"to_user":"%s"}', tests.uid('bob'))::json, 'user_id,op', true);
select tests.insert('events', format('{"kind":"nudge","payload":{"mode":null,"started":false},"to_user":"%s"}', tests.uid('bob'))::json)
from generate_series(1, 2);
select results_eq(format('select op, count(*) from events where kind = ''nudge'' and to_user = %L and id > %s group by op order by op nulls last', tests.uid('bob'), :'nudge2'),
                  $$values ('n-1'::text, 1::bigint), ('n-2', 1), (null, 2)$$,
                  'another id, or none (the page''s nudge, an earlier version), is another nudge');
select tests.login('bob');
select is(json_array_length(tests.insert('events', '{"kind":"phone","op":"n-1","payload":{"state":"left"},"to_user":null}'::json, 'user_id,op', true)),
          1, 'one user''s id does not stand in another''s way');
select throws_ok(format($$select tests.insert('events', '{"kind":"phone","op":"%s","payload":{"state":"left"},"to_user":null}')$$, repeat('x', 65)),
                 '23514', null, 'an id is at most 64 characters');

-- After the pair parts, the phone events of the former partner are out of sight.
select tests.login('alice');
select tests.rpc('leave_partner', '{}');
select set_eq('select user_id from events where kind = ''phone''', format('values (%L::uuid)', tests.uid('alice')),
              'a former partner''s phone events are out of sight');
select throws_ok(format($$select tests.insert('events', '{"kind":"nudge","payload":{},"to_user":"%s"}')$$, tests.uid('bob')),
                 '42501', null, 'no nudge to a former partner');

select * from finish();
rollback;
