-- Profiles made by the back-end and changed by their owner; the day plan's upload and prune.
set search_path = public, tap, tests;
begin;
select plan(22);

select tests.new_user('alice'), tests.new_user('bob');

select tests.login('alice');
select is(current_user::text, 'authenticated', 'checks run as the authenticated role');

-- GET /rest/v1/profiles?id=eq.<me>&select=name,username,share
select results_eq(
  format('select name, username, share, daily_target_min, tz from profiles where id = %L', tests.uid('alice')),
  $$values ('', null::text, 'totals', 0, 'UTC')$$,
  'a new user has a default profile, made by the back-end');
select is((select count(*) from profiles), 1::bigint, 'a user sees no other profile');

-- PATCH /rest/v1/profiles?id=eq.<me>, the three bodies the app sends
select is(tests.patch('profiles', format('id = %L', tests.uid('alice')), '{"name":"Alice Adams","username":"alice"}'),
          1::bigint, 'name and username are saved');
select is(tests.patch('profiles', format('id = %L', tests.uid('alice')), '{"share":"projects"}'),
          1::bigint, 'the sharing level is saved');
select is(tests.patch('profiles', format('id = %L', tests.uid('alice')), '{"daily_target_min":1440,"tz":"Europe/Berlin"}'),
          1::bigint, 'the daily target and time zone are saved');
select results_eq(
  format('select name, username, share, daily_target_min, tz from profiles where id = %L', tests.uid('alice')),
  $$values ('Alice Adams', 'alice'::text, 'projects', 1440, 'Europe/Berlin')$$,
  'the profile reads back as saved');

select tests.login('bob');
select throws_ok(
  format($$select tests.patch('profiles', %L, '{"name":"Bob","username":"alice"}')$$, format('id = %L', tests.uid('bob'))),
  '23505', 'duplicate key value violates unique constraint "profiles_username_key"',
  'a taken username is refused as a duplicate');

-- What no app sends, refused all the same.
select throws_ok(format($$select tests.patch('profiles', %L, %L)$$, format('id = %L', tests.uid('bob')), b), '23514', null, d)
from (values ('{"username":"Bob"}', 'a username in capitals'),
             ('{"username":"ab"}', 'a username of two characters'),
             ('{"username":"bob.smith"}', 'a username with a dot'),
             ('{"username":"abcdefghijklmnopqrstu"}', 'a username of 21 characters'),
             ('{"share":"Totals"}', 'an unknown sharing level'),
             ('{"daily_target_min":1441}', 'a target beyond a day')) as t(b, d);
select throws_ok(format($$select tests.patch('profiles', %L, '{"id":"%s"}')$$, format('id = %L', tests.uid('bob')), tests.uid('alice')),
                 '42501', null, 'the id of a profile cannot be changed');
select throws_ok(format('insert into profiles (id) values (%L)', gen_random_uuid()), '42501', null,
                 'a client cannot make a profile');

-- POST /rest/v1/blocks?on_conflict=user_id,id with resolution=merge-duplicates, then the prune.
select tests.login('alice');
select is(json_array_length(tests.insert('blocks', format($$[
  {"date":null,"days":[0,2,4],"id":"b1","kind":"building","minutes":90,"name":"Deep work","nudge":true,"skip":["2026-12-16"],"start":"09:00","updated_at":"2026-12-14T08:00:00+00:00","user_id":"%1$s"},
  {"date":"2026-12-20","days":[],"id":"b2 \"x\"","kind":"offline","minutes":30,"name":"Walk","nudge":false,"skip":[],"start":"07:05","updated_at":"2026-12-14T08:00:00+00:00","user_id":"%1$s"}
]$$, tests.uid('alice'))::json, 'user_id,id')), 2, 'the day plan is uploaded');
select results_eq(
  'select id, days, date, skip, start, nudge from blocks order by id',
  $$values ('b1', '{0,2,4}'::smallint[], null::text, '{2026-12-16}'::text[], '09:00', true),
           ('b2 "x"', '{}'::smallint[], '2026-12-20', '{}'::text[], '07:05', false)$$,
  'arrays and one-off dates arrive as sent');
select is(json_array_length(tests.insert('blocks', format($$[
  {"date":null,"days":[1],"id":"b1","kind":"studying","minutes":45,"name":"Reading","nudge":false,"skip":[],"start":"10:30","updated_at":"2026-12-14T09:00:00+00:00","user_id":"%1$s"},
  {"date":null,"days":[5,6],"id":"b3","kind":"planning","minutes":15,"name":"Review","nudge":false,"skip":[],"start":"18:00","updated_at":"2026-12-14T09:00:00+00:00","user_id":"%1$s"}
]$$, tests.uid('alice'))::json, 'user_id,id')), 2, 'a second upload merges by (user_id, id)');
-- DELETE /rest/v1/blocks?user_id=eq.<me>&id=not.in.("b1","b3")
select is(tests.reach(format($$delete from blocks where user_id = %L and not (id = any ('{b1,b3}')) returning 1$$, tests.uid('alice'))),
          1::bigint, 'the prune deletes the block that is gone');
select results_eq('select id, name, kind, minutes from blocks order by id',
                  $$values ('b1', 'Reading', 'studying', 45), ('b3', 'Review', 'planning', 15)$$,
                  'the plan is what was uploaded last');
-- DELETE /rest/v1/blocks?user_id=eq.<me>
select is(tests.reach(format('delete from blocks where user_id = %L returning 1', tests.uid('alice'))),
          2::bigint, 'an empty plan deletes every block');

select * from finish();
rollback;
