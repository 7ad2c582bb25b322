-- Finding, asking, answering, taking back and leaving, through the procedures with the bodies the
-- app sends. Refusals must carry the exact codes the app translates.
set search_path = public, tap, tests;
begin;
select plan(38);

select tests.new_user(n) from unnest('{alice,bob,carol,dave}'::text[]) n;
update profiles set username = p.u, name = p.n
from (values ('alice', 'Alice Adams'), ('bob', 'Bob Brown'), ('carol', ''), ('dave', 'Dave')) as p(u, n)
where id = tests.uid(p.u);

create function pg_temp.requests_of(who text) returns json language plpgsql as $$
begin
  perform tests.login(who);
  return tests.rpc('incoming_requests', '{}');
end $$;
create function pg_temp.partner_of(who text) returns text language plpgsql as $$
begin
  perform tests.login(who);
  return tests.rpc('partner_status', '{}') ->> 'id';
end $$;

select tests.login('alice');
select is(tests.rpc('find_user', '{"username":" @@Bob "}')::jsonb, '{"name":"Bob Brown","username":"bob"}',
          'find_user matches the username as typed');
select is(tests.rpc('find_user', '{"username":"nobody"}')::jsonb, null, 'find_user answers null for an unknown name');
select throws_ok($$select tests.rpc('find_user', '{"username":"Alice"}')$$, 'P0001', 'self', 'find_user: yourself');

select throws_ok($$select tests.rpc('request_partner', '{"username":"nobody"}')$$, 'P0001', 'not_found',
                 'request_partner: unknown username');
select throws_ok($$select tests.rpc('request_partner', '{"username":" @ALICE"}')$$, 'P0001', 'self',
                 'request_partner: yourself');
select is(tests.rpc('request_partner', '{"username":"@Bob"}')::jsonb, '{"status":"requested"}', 'a new request');
select is(tests.rpc('request_partner', '{"username":"bob"}')::jsonb, '{"status":"requested"}', 'asking again');
select pg_temp.requests_of('bob') as bob_requests \gset
select is(json_array_length(:'bob_requests'), 1, 'the asked user sees one request');
select is((:'bob_requests'::jsonb -> 0) - 'id', '{"name":"Alice Adams","username":"alice"}', 'with the asker''s name and username');
select matches(:'bob_requests'::json -> 0 ->> 'id', '^[0-9]+$', 'and its id as a number in text');
select is(pg_temp.requests_of('alice')::jsonb, '[]', 'the asker''s own incoming requests stay empty');

-- The app keeps one outgoing request: asking someone else replaces it.
select tests.login('alice');
select is(tests.rpc('request_partner', '{"username":"carol"}')::jsonb, '{"status":"requested"}', 'asking someone else');
select is(json_array_length(pg_temp.requests_of('bob')), 0, 'the earlier request is gone');
select is(json_array_length(pg_temp.requests_of('carol')), 1, 'the new one arrived');

select tests.login('dave');
select tests.rpc('request_partner', '{"username":"carol"}');
select tests.login('alice');
select lives_ok($$select tests.rpc('cancel_request', '{"to_username":"carol"}')$$, 'taking back a request');
select is((select jsonb_agg(r -> 'username') from jsonb_array_elements(pg_temp.requests_of('carol')::jsonb) r), '["dave"]', 'the taken-back request is gone, another''s to the same user stays');
select tests.login('alice');
select lives_ok($$select tests.rpc('cancel_request', '{"to_username":"carol"}')$$, 'taking back with nothing outstanding');
select lives_ok($$select tests.rpc('cancel_request', '{"to_username":"nobody"}')$$, 'taking back from an unknown user');

-- Asking someone who already asked you makes the pair.
select tests.login('bob');
select is(tests.rpc('request_partner', '{"username":"alice"}')::jsonb, '{"status":"requested"}', 'bob asks alice');
select tests.login('alice');
select is(tests.rpc('request_partner', '{"username":"bob"}')::jsonb, '{"status":"partnered"}', 'asking back pairs them');
select is(pg_temp.partner_of('alice'), tests.uid('bob')::text, 'alice has bob');
select is(pg_temp.partner_of('bob'), tests.uid('alice')::text, 'bob has alice');
select is(json_array_length(pg_temp.requests_of('alice')), 0, 'the settled request is gone');

select tests.login('carol');
select throws_ok($$select tests.rpc('request_partner', '{"username":"alice"}')$$, 'P0001', 'already_partnered',
                 'request_partner: they have a partner');
select tests.login('alice');
select throws_ok($$select tests.rpc('request_partner', '{"username":"carol"}')$$, 'P0001', 'already_partnered',
                 'request_partner: you have a partner');

-- Answering.
select tests.login('dave');
select tests.rpc('request_partner', '{"username":"carol"}');
select pg_temp.requests_of('carol') -> 0 ->> 'id' as dave_asks_carol \gset
select tests.login('alice');
select throws_ok(format($$select tests.rpc('respond_partner', '{"accept":true,"request":"%s"}')$$, :'dave_asks_carol'),
                 'P0001', 'not_found', 'respond_partner: a request to someone else');
select throws_ok(format($$select tests.rpc('respond_partner', '{"accept":true,"request":%s}')$$, to_json(r)), 'P0001', 'not_found', d)
from (values ('x', 'respond_partner: an id that is no number'), ('99999999999999999999', 'respond_partner: an id out of range')) as t(r, d);
select tests.login('carol');
select lives_ok(format($$select tests.rpc('respond_partner', '{"accept":false,"request":"%s"}')$$, :'dave_asks_carol'), 'declining');
select is(json_array_length(pg_temp.requests_of('carol')), 0, 'a declined request is gone');

-- A request from someone who found a partner meanwhile (made here directly: the procedures close
-- every request of a new pair).
reset role;
insert into partner_requests (from_user, to_user) values (tests.uid('alice'), tests.uid('dave'));
select pg_temp.requests_of('dave') -> 0 ->> 'id' as alice_asks_dave \gset
select throws_ok(format($$select tests.rpc('respond_partner', '{"accept":true,"request":"%s"}')$$, :'alice_asks_dave'),
                 'P0001', 'already_partnered', 'respond_partner: the asker has a partner by now');
select tests.rpc('request_partner', '{"username":"carol"}');
select pg_temp.requests_of('carol') -> 0 ->> 'id' as dave_asks_again \gset
select lives_ok(format($$select tests.rpc('respond_partner', '{"accept":true,"request":"%s"}')$$, :'dave_asks_again'), 'accepting');
select is(pg_temp.partner_of('dave'), tests.uid('carol')::text, 'the accepted pair is made');
select is(json_array_length(pg_temp.requests_of('dave')), 0, 'every request of the new pair is closed');

-- Leaving ends it for both; leaving again is harmless.
select tests.login('alice');
select lives_ok($$select tests.rpc('leave_partner', '{}')$$, 'leaving');
select ok(pg_temp.partner_of('alice') is null and pg_temp.partner_of('bob') is null, 'both are without a partner');
select is(pg_temp.partner_of('dave'), tests.uid('carol')::text, 'another pair stays');
select tests.login('alice');
select lives_ok($$select tests.rpc('leave_partner', '{}')$$, 'leaving again');

select * from finish();
rollback;
