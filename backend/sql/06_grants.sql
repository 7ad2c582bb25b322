-- Functions are executable by everyone when created, and the hosted project also grants new ones
-- to its API roles: take all of that back, then open exactly the procedures the app calls to
-- signed-in users.
revoke all on all functions in schema private from public, anon, authenticated;
revoke all on schema private from public, anon, authenticated;

do $$
declare
  f regprocedure;
begin
  foreach f in array array[
    'public.partner_status()',
    'public.incoming_requests()',
    'public.find_user(text)',
    'public.request_partner(text)',
    'public.respond_partner(boolean, text)',
    'public.cancel_request(text)',
    'public.leave_partner()',
    'public.start_session(text, text, text, timestamptz, bigint)',
    'public.end_session(text, timestamptz, bigint, text, text, text)',
    -- used by the events policies, which run as the caller
    'public.my_partner()'
  ]::regprocedure[] loop
    execute format('revoke all on function %s from public, anon, authenticated', f);
    execute format('grant execute on function %s to authenticated', f);
  end loop;
end
$$;
