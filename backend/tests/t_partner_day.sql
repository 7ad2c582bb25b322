-- A partner's "today" is the partner's own calendar day, not the caller's. The server's clock
-- cannot be set, so the two users live in real zones 25 hours apart, on different dates at every
-- moment: when it is evening for ann in Pacific/Pago_Pago (UTC-11), it is already past midnight
-- of the next day for kai in Pacific/Kiritimati (UTC+14). Each has time and a planned block on his
-- own today, and kai also on the date that is ann's today.
set search_path = public, tap, tests;
begin;
select plan(3);

select tests.new_user(n) from unnest('{ann,kai}'::text[]) n;
update profiles set username = p.u, tz = p.tz
from (values ('ann', 'Pacific/Pago_Pago'), ('kai', 'Pacific/Kiritimati')) as p(u, tz)
where id = tests.uid(p.u);

select (now() at time zone 'Pacific/Pago_Pago')::date as ann_today,
       (now() at time zone 'Pacific/Kiritimati')::date as kai_today \gset
select isnt(:'ann_today'::date, :'kai_today'::date, 'the caller and the partner are on different dates');

-- Day D at a local time in a zone, as an instant.
create function pg_temp.at(d date, t time, tz text) returns timestamptz language sql as $$
  select (d + t) at time zone tz
$$;
insert into sessions (user_id, project, mode, started_at, ended_at, focused_sec) values
  -- kai's own today, just after his midnight: 20 minutes
  (tests.uid('kai'), 'Thesis', 'building', pg_temp.at(:'kai_today', '00:00:01', 'Pacific/Kiritimati'),
   pg_temp.at(:'kai_today', '00:30', 'Pacific/Kiritimati'), 1200),
  -- the date that is ann's today, in kai's calendar: 50 minutes
  (tests.uid('kai'), 'Thesis', 'building', pg_temp.at(:'ann_today', '12:00', 'Pacific/Kiritimati'),
   pg_temp.at(:'ann_today', '13:00', 'Pacific/Kiritimati'), 3000),
  -- ann's own today, just after her midnight: 10 minutes
  (tests.uid('ann'), 'Essay', 'studying', pg_temp.at(:'ann_today', '00:00:01', 'Pacific/Pago_Pago'),
   pg_temp.at(:'ann_today', '00:20', 'Pacific/Pago_Pago'), 600);
insert into blocks (user_id, id, name, kind, start, minutes, date) values
  (tests.uid('kai'), 'mine', 'Deep work', 'building', '09:00', 45, :'kai_today'),
  (tests.uid('kai'), 'hers', 'Long read', 'studying', '09:00', 90, :'ann_today');

select tests.login('ann');
select tests.rpc('request_partner', '{"username":"kai"}');
select tests.login('kai');
select tests.rpc('request_partner', '{"username":"ann"}');

select tests.login('ann');
select is((select jsonb_build_object('today_min', s -> 'today_min', 'target_min', s -> 'target_min')
           from (select tests.rpc('partner_status', '{}')::jsonb as s) x),
          '{"today_min": 20, "target_min": 45}'::jsonb,
          'the caller sees the partner''s time and target of the partner''s own today');
select tests.login('kai');
select is(tests.rpc('partner_status', '{}')::jsonb -> 'today_min', '10'::jsonb,
          'and the partner sees the caller''s own today the same way');

select * from finish();
rollback;
