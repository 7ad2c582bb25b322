-- Who sees and changes what. Every table has row-level security; a user reaches his own rows,
-- the nudges sent to him and the phone events of himself and his partner. Everything that spans
-- two users (requests, partnerships, the partner's status) goes through the procedures.

-- The caller's partner, for the policies (which run as the caller and cannot read `partners`).
-- It takes no argument on purpose: it can only ever tell a user about his own partner.
create function public.my_partner() returns uuid
language sql stable security definer set search_path = ''
as $$
  select p.partner_id from public.partners p where p.user_id = auth.uid()
$$;

alter table public.profiles enable row level security;
alter table public.blocks enable row level security;
alter table public.sessions enable row level security;
alter table public.events enable row level security;
alter table public.partner_requests enable row level security;
alter table public.partners enable row level security;

-- The hosted project hands every new table to the API roles; start from nothing.
revoke all on public.profiles, public.blocks, public.sessions, public.events, public.partner_requests,
  public.partners from public, anon, authenticated;
revoke all on sequence public.events_id_seq, public.partner_requests_id_seq from public, anon, authenticated;

-- A policy without its own `with check` holds the rows a statement writes to its `using` clause.

-- Profiles: made by the trigger, never inserted or deleted by a client; others are found only
-- by exact username through find_user.
grant select on public.profiles to authenticated;
grant update (name, username, share, daily_target_min, tz) on public.profiles to authenticated;
create policy profiles_own_read on public.profiles for select to authenticated
  using (id = (select auth.uid()));
create policy profiles_own_write on public.profiles for update to authenticated
  using (id = (select auth.uid()));

-- Blocks: the upsert needs insert and update of every column, the prune needs delete.
grant select, insert, update, delete on public.blocks to authenticated;
create policy blocks_own on public.blocks for all to authenticated
  using (user_id = (select auth.uid()));

-- Sessions: made and ended by start_session and end_session; a client only reports progress.
grant select on public.sessions to authenticated;
grant update (focused_sec) on public.sessions to authenticated;
create policy sessions_own_read on public.sessions for select to authenticated
  using (user_id = (select auth.uid()));
create policy sessions_own_progress on public.sessions for update to authenticated
  using (user_id = (select auth.uid()));

-- Events: the sender is always the caller (no insert right on user_id, which defaults to him).
-- A nudge goes only to the current partner; a phone event is the caller's own, addressed to
-- nobody or to his partner. The sender reads his own rows back (the insert answers the row).
grant select on public.events to authenticated;
grant insert (kind, op, payload, to_user) on public.events to authenticated;
create policy events_send on public.events for insert to authenticated
  with check (
    user_id = (select auth.uid())
    and (to_user = (select public.my_partner()) or (kind = 'phone' and to_user is null))
  );
create policy events_read on public.events for select to authenticated
  using (
    user_id = (select auth.uid())
    or (kind = 'nudge' and to_user = (select auth.uid()))
    or (kind = 'phone' and user_id = (select public.my_partner()))
  );

-- partner_requests and partners: row-level security with no policy and no grant; only the
-- procedures (which run as the owner) touch them.
