-- One user against another's rows, in every table and procedure, through every partner state the
-- two can be in; and a caller with only the public key against everything.
set search_path = public, tap, tests;
begin;
select plan(39);

select tests.new_user(n) from unnest('{alice,bob,carol,dave}'::text[]) n;
update profiles set username = n, name = initcap(n) from unnest('{alice,bob,carol,dave}'::text[]) n where id = tests.uid(n);

-- Bob's rows: a day plan, an ended and a running session, nudges to and from a partner he has
-- since left, phone events, and a request from dave waiting for him.
select tests.login('bob');
select tests.insert('blocks', format('{"date":null,"days":[0,1,2,3,4],"id":"deep","kind":"building","minutes":60,"name":"Deep work","nudge":true,"skip":[],"start":"09:00","updated_at":"2026-12-14T08:00:00+00:00","user_id":"%s"}',
                                     tests.uid('bob'))::json, 'user_id,id');
select tests.rpc('end_session', format('{"device":null,"ended_at":"2026-12-14T10:00:00+00:00","focused_sec":3000,"note":"private note","reason":"done","session":"%s"}',
                                       tests.rpc('start_session', '{"device":null,"mode":"building","project":"Thesis","started_at":"2026-12-14T09:00:00+00:00","target_min":60}') ->> 'id')::json);
select tests.rpc('start_session', '{"device":null,"mode":"studying","project":"Exam","started_at":"2026-12-14T11:00:00+00:00","target_min":null}') ->> 'id' as bob_session \gset
select tests.rpc('request_partner', '{"username":"carol"}');
select tests.login('carol');
select tests.rpc('request_partner', '{"username":"bob"}');
select tests.insert('events', format('{"kind":"nudge","payload":{"mode":null,"started":false},"to_user":"%s"}', tests.uid('bob'))::json);
select tests.insert('events', '{"kind":"phone","payload":{"state":"left"},"to_user":null}');
select tests.login('bob');
select tests.insert('events', format('{"kind":"nudge","payload":{"mode":"studying","started":true},"to_user":"%s"}', tests.uid('carol'))::json);
select tests.insert('events', '{"kind":"phone","payload":{"state":"back","away_sec":120},"to_user":null}');
select tests.rpc('leave_partner', '{}');
select tests.login('dave');
select tests.rpc('request_partner', '{"username":"bob"}');
select tests.login('bob');
select tests.rpc('incoming_requests', '{}') -> 0 ->> 'id' as dave_asks_bob \gset

-- Everything alice tries on bob's rows. `partners_may` marks what the pair may do while they are
-- partners (see each other's phone events, nudge each other): left out in that state only. `own`
-- is how many of alice's own rows an attempt reaches by right, which do not count against it.
create function pg_temp.attempts() returns table (what text, sql text, partners_may boolean, own bigint) language sql as $$
select *, 0::bigint from (values
  ('read his profile', 'select * from public.profiles where id = ''{B}''', false),
  ('read his day plan', 'select * from public.blocks where user_id = ''{B}''', false),
  ('read his sessions', 'select * from public.sessions where user_id = ''{B}''', false),
  ('read the nudges sent to him', 'select * from public.events where kind = ''nudge'' and to_user = ''{B}''', false),
  ('read the nudges he sent', 'select * from public.events where kind = ''nudge'' and user_id = ''{B}''', false),
  ('read his phone events', 'select * from public.events where kind = ''phone'' and user_id = ''{B}''', true),
  ('read a third user''s phone events', 'select * from public.events where user_id = ''{C}''', false),
  ('read partner requests', 'select * from public.partner_requests', false),
  ('read partnerships', 'select * from public.partners', false),
  ('read his day through a helper', 'select * from private.day_stats(''{B}'', current_date - 7, current_date)', false),
  ('rename him', 'update public.profiles set name = ''x'' where id = ''{B}'' returning 1', false),
  ('change his sharing level', 'update public.profiles set share = ''totals'' where id = ''{B}'' returning 1', false),
  ('delete his profile', 'delete from public.profiles where id = ''{B}'' returning 1', false),
  ('add a block to his plan', 'insert into public.blocks (user_id, id, name, kind, start, minutes, days) values (''{B}'', ''x'', ''x'', ''building'', ''09:00'', 30, ''{1}'') returning 1', false),
  ('upload over his block', 'select tests.insert(''blocks'', ''{"date":null,"days":[1],"id":"deep","kind":"offline","minutes":5,"name":"x","nudge":false,"skip":[],"start":"00:00","updated_at":"2026-12-14T08:00:00+00:00","user_id":"{B}"}'', ''user_id,id'')', false),
  ('change his block', 'update public.blocks set minutes = 5 where user_id = ''{B}'' returning 1', false),
  ('prune his plan', 'delete from public.blocks where user_id = ''{B}'' returning 1', false),
  ('report progress on his session', 'update public.sessions set focused_sec = 1 where id = ''{S}'' returning 1', false),
  ('make a session for him', 'insert into public.sessions (user_id, project, mode, started_at) values (''{B}'', ''x'', ''building'', now()) returning 1', false),
  ('delete his sessions', 'delete from public.sessions where user_id = ''{B}'' returning 1', false),
  ('end his session', 'select tests.rpc(''end_session'', ''{"device":null,"ended_at":"2026-12-14T12:00:00+00:00","focused_sec":1,"note":null,"reason":"done","session":"{S}"}'')', false),
  ('nudge him', 'select tests.insert(''events'', ''{"kind":"nudge","payload":{},"to_user":"{B}"}'')', true),
  ('address a phone event to him', 'select tests.insert(''events'', ''{"kind":"phone","payload":{},"to_user":"{B}"}'')', true),
  ('send an event in his name', 'select tests.insert(''events'', ''{"kind":"phone","payload":{},"to_user":null,"user_id":"{B}"}'')', false),
  ('change his events', 'update public.events set payload = ''{}'' where user_id = ''{B}'' or to_user = ''{B}'' returning 1', false),
  ('delete his events', 'delete from public.events where user_id = ''{B}'' or to_user = ''{B}'' returning 1', false),
  ('ask in his name', 'insert into public.partner_requests (from_user, to_user) values (''{B}'', ''{A}'') returning 1', false),
  ('pair with him directly', 'insert into public.partners (user_id, partner_id) values (''{A}'', ''{B}''), (''{B}'', ''{A}'') returning 1', false),
  ('part him from his partner', 'delete from public.partners where user_id = ''{B}'' or partner_id = ''{B}'' returning 1', false),
  ('accept a request made to him', 'select tests.rpc(''respond_partner'', ''{"accept":true,"request":"{R}"}'')', false),
  ('decline a request made to him', 'select tests.rpc(''respond_partner'', ''{"accept":false,"request":"{R}"}'')', false),
  -- A PATCH without a filter and with return=minimal reads no column, so the select policies do
  -- not join in: the update policies alone must hold.
  ('report progress on every session', 'update public.sessions set focused_sec = 1 returning 1', false)
) v
union all values
  ('rename every user to her own name', 'update public.profiles set name = ''Alice'' returning 1', false, 1)
$$;

create temporary table outcome (state text, what text, reached bigint, bob_unchanged boolean);
grant all on outcome to public;

-- Every attempt as alice; bob's own view of his data before and after must be the same.
create function pg_temp.bob_sees() returns text language plpgsql as $$
begin
  perform tests.login('bob');
  return concat_ws(' | ',
    (select json_agg(p order by p.id)::text from public.profiles p),
    (select json_agg(b order by b.id)::text from public.blocks b),
    (select json_agg(s order by s.id)::text from public.sessions s),
    (select json_agg(e order by e.id)::text from public.events e),
    tests.rpc('partner_status', '{}')::text,
    tests.rpc('incoming_requests', '{}')::text);
end $$;
create function pg_temp.attack(state text, partnered boolean,
                                session text default :'bob_session', request text default :'dave_asks_bob') returns void language plpgsql as $$
declare
  before text := pg_temp.bob_sees();
  a record;
begin
  perform tests.login('alice');
  for a in select * from pg_temp.attempts() t where not (partnered and t.partners_may) loop
    insert into outcome
    select state, a.what,
           tests.reach(replace(replace(replace(replace(replace(a.sql,
             '{A}', tests.uid('alice')::text), '{B}', tests.uid('bob')::text), '{C}', tests.uid('carol')::text),
             '{S}', session), '{R}', request)) - a.own,
           null;
  end loop;
  update outcome o set bob_unchanged = (pg_temp.bob_sees() = before) where o.state = attack.state;
end $$;

select pg_temp.attack('strangers', false);
select tests.login('alice'), tests.rpc('request_partner', '{"username":"bob"}');
select pg_temp.attack('alice asked bob', false);
select tests.login('alice'), tests.rpc('cancel_request', '{"to_username":"bob"}');
select tests.login('bob'), tests.rpc('request_partner', '{"username":"alice"}');
select pg_temp.attack('bob asked alice', false);
select tests.login('alice'), tests.rpc('request_partner', '{"username":"bob"}');
select pg_temp.attack('partners', true);
select tests.login('alice'), tests.rpc('leave_partner', '{}');
select pg_temp.attack('former partners', false);
select tests.login('bob'), tests.rpc('request_partner', '{"username":"carol"}');
select tests.login('carol'), tests.rpc('request_partner', '{"username":"bob"}');
select pg_temp.attack('bob partnered with carol', false);

select is(array_agg(state || ': ' || what order by state, what), null, 'no attempt on another user''s rows succeeded')
from outcome where reached > 0;
select is(array_agg(distinct state), null, 'bob''s own view of his data is unchanged after every state')
from outcome where not bob_unchanged;
select is(count(distinct state), 6::bigint, 'all six partner states were tried') from outcome;
select diag(format('%s cross-user attempts, %s succeeded', count(*), count(*) filter (where reached > 0))) from outcome;

-- The partners' rights that the table leaves out, so that the policies are not merely closed.
select tests.login('alice'), tests.rpc('request_partner', '{"username":"dave"}');
select tests.login('dave'), tests.rpc('request_partner', '{"username":"alice"}');
select tests.insert('events', format('{"kind":"nudge","payload":{},"to_user":"%s"}', tests.uid('alice'))::json);
select tests.insert('events', '{"kind":"phone","payload":{"state":"left"},"to_user":null}');
select tests.login('alice');
select is((select count(*) from events where user_id = tests.uid('dave')), 2::bigint,
          'partners do read each other''s phone events and the nudges to them');

-- Only the public key: nothing at all.
select tests.login_anon();
select is(current_user::text, 'anon', 'these checks run as the anon role');
select throws_ok(format(s, t, c), '42501', null, format('anon: ' || s, t, c))
from (values ('profiles', 'name'), ('blocks', 'name'), ('sessions', 'project'), ('events', 'payload'),
             ('partner_requests', 'created_at'), ('partners', 'since')) as tc(t, c),
     unnest(array['select * from public.%I', 'insert into public.%I default values',
                  'update public.%I set %I = null', 'delete from public.%I']) s;
-- Refused by the grant itself, not only by the procedures' own check for a signed-in caller.
select throws_ok(format('select tests.rpc(%L, %L)', f, b), '42501', 'permission denied for function ' || f, 'anon: ' || f)
from (values ('partner_status', '{}'), ('incoming_requests', '{}'), ('find_user', '{"username":"bob"}'),
             ('request_partner', '{"username":"bob"}'), ('respond_partner', '{"accept":true,"request":"1"}'),
             ('cancel_request', '{"to_username":"bob"}'), ('leave_partner', '{}'),
             ('start_session', '{"device":null,"mode":"building","project":"x","started_at":"2026-12-14T09:00:00+00:00","target_min":null}'),
             ('end_session', '{"device":null,"ended_at":"2026-12-14T09:00:00+00:00","focused_sec":0,"note":null,"reason":"done","session":"x"}'),
             ('my_partner', '{}')) as r(f, b);

select * from finish();
rollback;
