-- Finding, asking, answering and leaving a partner. The clients call these through the REST
-- interface with their arguments by name, so the parameter names are part of the protocol.
-- Refusals are exceptions whose message is the code the app translates: 'self', 'not_found',
-- 'already_partnered'.

-- The signed-in caller; no token, no access (the grants already keep anonymous callers out).
create function private.caller() returns uuid
language plpgsql stable set search_path = ''
as $$
declare
  me uuid := auth.uid();
begin
  if me is null then
    raise exception 'not signed in' using errcode = '42501';
  end if;
  return me;
end
$$;

-- Usernames as typed: white space around them, any number of leading '@', any letter case.
create function private.norm_username(raw text) returns text
language sql immutable set search_path = ''
as $$
  select lower(ltrim(regexp_replace(coalesce(raw, ''), '^\s+|\s+$', '', 'g'), '@'))
$$;

create function private.user_by_username(raw text) returns uuid
language sql stable set search_path = ''
as $$
  select p.id from public.profiles p where p.username = private.norm_username(raw)
$$;

-- Changes of who is partnered with whom lock both profiles, in one order, so that two requests
-- or acceptances racing for the same person are decided one after the other.
create function private.lock_pair(a uuid, b uuid) returns void
language plpgsql set search_path = ''
as $$
begin
  -- The count makes every row of the sorted scan pass the lock, not only the first.
  perform count(*) from (select 1 from public.profiles p where p.id in (a, b) order by p.id for update) locked;
end
$$;

create function private.is_partnered(a uuid, b uuid) returns boolean
language sql stable set search_path = ''
as $$
  select exists (select 1 from public.partners p where p.user_id in (a, b))
$$;

-- Caller holds lock_pair(a, b) and has checked that neither is partnered.
create function private.make_pair(a uuid, b uuid) returns void
language plpgsql set search_path = ''
as $$
begin
  begin
    insert into public.partners (user_id, partner_id) values (a, b), (b, a);
  exception when unique_violation then
    raise exception 'already_partnered';
  end;
  -- A pair is settled: nothing either of them asked or was asked stays open.
  delete from public.partner_requests r
  where r.from_user in (a, b) or r.to_user in (a, b);
end
$$;

create function public.find_user(username text) returns json
language plpgsql stable security definer set search_path = ''
as $$
declare
  me uuid := private.caller();
  hit public.profiles;
begin
  select * into hit from public.profiles p where p.id = private.user_by_username(find_user.username);
  if hit.id is null then
    return null;
  end if;
  if hit.id = me then
    raise exception 'self';
  end if;
  return json_build_object('name', hit.name, 'username', hit.username);
end
$$;

create function public.request_partner(username text) returns json
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := private.caller();
  them uuid := private.user_by_username(request_partner.username);
begin
  if them is null then
    raise exception 'not_found';
  end if;
  if them = me then
    raise exception 'self';
  end if;
  perform private.lock_pair(me, them);
  if private.is_partnered(me, them) then
    raise exception 'already_partnered';
  end if;
  -- They asked first: asking back is saying yes.
  if exists (select 1 from public.partner_requests r where r.from_user = them and r.to_user = me) then
    perform private.make_pair(me, them);
    return json_build_object('status', 'partnered');
  end if;
  -- The app keeps one outgoing request and can take back only that one.
  delete from public.partner_requests r where r.from_user = me and r.to_user <> them;
  insert into public.partner_requests (from_user, to_user) values (me, them)
    on conflict (from_user, to_user) do nothing;
  return json_build_object('status', 'requested');
end
$$;

create function public.incoming_requests() returns json
language plpgsql stable security definer set search_path = ''
as $$
declare
  me uuid := private.caller();
begin
  return coalesce(
    (select json_agg(json_build_object('id', r.id::text, 'name', p.name, 'username', coalesce(p.username, ''))
                     order by r.created_at, r.id)
     from public.partner_requests r join public.profiles p on p.id = r.from_user
     where r.to_user = me),
    '[]'::json);
end
$$;

create function public.respond_partner(accept boolean, request text) returns void
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := private.caller();
  req_id bigint;
  asker uuid;
begin
  if accept is null then
    raise exception 'accept must be true or false' using errcode = '22004';
  end if;
  if request is null or request !~ '^[0-9]{1,18}$' then
    raise exception 'not_found';
  end if;
  req_id := request::bigint;
  select r.from_user into asker from public.partner_requests r where r.id = req_id and r.to_user = me;
  if asker is null then
    raise exception 'not_found';
  end if;
  if not accept then
    delete from public.partner_requests r where r.id = req_id;
    return;
  end if;
  perform private.lock_pair(me, asker);
  -- Taken back or settled while we waited for the lock.
  if not exists (select 1 from public.partner_requests r where r.id = req_id and r.to_user = me) then
    raise exception 'not_found';
  end if;
  if private.is_partnered(me, asker) then
    raise exception 'already_partnered';
  end if;
  perform private.make_pair(me, asker);
end
$$;

-- Never refuses: the app forgets its request once this answers, and a request already answered
-- or declined must not stay stuck in the app.
create function public.cancel_request(to_username text) returns void
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := private.caller();
begin
  delete from public.partner_requests r
  where r.from_user = me and r.to_user = private.user_by_username(cancel_request.to_username);
end
$$;

create function public.leave_partner() returns void
language plpgsql security definer set search_path = ''
as $$
declare
  me uuid := private.caller();
begin
  delete from public.partners p where p.user_id = me or p.partner_id = me;
end
$$;
