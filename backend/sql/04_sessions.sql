-- Session reports from the app's operation queue. A report can arrive twice (the app may crash
-- between the answer and forgetting the report), so both procedures are idempotent.

create function public.start_session(device text, mode text, project text, started_at timestamptz,
                                     target_min bigint) returns json
language plpgsql security definer set search_path = ''
as $$
#variable_conflict use_column
declare
  me uuid := private.caller();
  session_id uuid;
begin
  insert into public.sessions as s (user_id, device, mode, project, started_at, target_min)
  values (me, start_session.device, start_session.mode, start_session.project, start_session.started_at,
          start_session.target_min)
  on conflict (user_id, started_at) do update set device = coalesce(excluded.device, s.device)
  returning s.id into session_id;
  return json_build_object('id', session_id::text);
end
$$;

create function public.end_session(device text, ended_at timestamptz, focused_sec bigint, note text,
                                   reason text, session text) returns void
language plpgsql security definer set search_path = ''
as $$
#variable_conflict use_column
declare
  me uuid := private.caller();
  session_id uuid;
  done_at timestamptz;
begin
  begin
    session_id := end_session.session::uuid;
  exception when invalid_text_representation then
    raise exception 'not_found';
  end;
  select s.ended_at into done_at from public.sessions s
  where s.id = session_id and s.user_id = me
  for update;
  if not found then
    raise exception 'not_found';
  end if;
  if done_at is not null then
    return;  -- already ended: the same report again
  end if;
  update public.sessions s
  set ended_at = end_session.ended_at,
      focused_sec = end_session.focused_sec,
      note = end_session.note,
      reason = end_session.reason,
      device = coalesce(end_session.device, s.device)
  where s.id = session_id;
end
$$;
