-- Test helpers, installed after the schema. They run with the rights of whoever calls them (never
-- as definer), so a check made through them as `authenticated` or `anon` is subject to the same
-- grants and policies as a request of the REST interface.

create schema tap;
create extension pgtap schema tap;
create schema tests;
grant usage on schema tap, tests to anon, authenticated;

-- Fixture users have fixed ids derived from their names.
create function tests.uid(name text) returns uuid
language sql immutable
as $$ select md5(name)::uuid $$;

-- What the auth service does at sign-up (only the setup part of a test, as the owner, calls it).
create function tests.new_user(name text) returns uuid
language sql
as $$
  insert into auth.users (id, email) values (tests.uid(name), name || '@example.test') returning id
$$;
revoke all on function tests.new_user(text) from public;

-- A request with that user's access token: the claims the REST server sets, and its role switch.
create function tests.login(name text) returns void
language sql
as $$
  select set_config('request.jwt.claims', json_build_object('sub', tests.uid(name), 'role', 'authenticated')::text, true),
         set_config('role', 'authenticated', true)
$$;

-- A request with only the public key.
create function tests.login_anon() returns void
language sql
as $$
  select set_config('request.jwt.claims', '{"role":"anon"}', true), set_config('role', 'anon', true)
$$;

-- POST /rest/v1/rpc/<fn> with a JSON body, the way the REST server calls it: the function of that
-- name whose parameter names are exactly the body's keys, each argument taken from the body by
-- name and converted to the parameter's type. A body that names other parameters finds nothing.
create function tests.rpc(fn text, body json) returns json
language plpgsql
as $$
declare
  f record;
  keys text[] := array(select k from json_object_keys(body) k order by k);
  args text;
  cols text;
  result json;
begin
  select p.oid, p.prorettype, p.proargnames, p.proargtypes into f
  from pg_proc p
  where p.pronamespace = 'public'::regnamespace and p.proname = fn
    and array(select n from unnest(coalesce(p.proargnames, '{}')) n order by n) = keys;
  if f.oid is null then
    raise exception 'no function %(%)', fn, array_to_string(keys, ', ') using errcode = '42883';
  end if;
  select string_agg(format('%I => r.%I', n, n), ', '), string_agg(format('%I %s', n, format_type(t, null)), ', ')
  into args, cols
  from unnest(f.proargnames, f.proargtypes::oid[]) as a(n, t);
  if f.prorettype = 'void'::regtype then
    execute format('select public.%I(%s) from json_to_record($1) as r(%s)',
                   fn, coalesce(args, ''), coalesce(cols, 'x int')) using body;
    return null;
  end if;
  execute format('select to_json(public.%I(%s)) from json_to_record($1) as r(%s)',
                 fn, coalesce(args, ''), coalesce(cols, 'x int')) into result using body;
  return result;
end
$$;

-- PATCH /rest/v1/<table>?<filter> with return=representation: the body's keys become the
-- updated columns; answers the number of rows the caller got back.
create function tests.patch(tbl text, filter text, body json) returns bigint
language plpgsql
as $$
declare
  keys text[] := array(select k from json_object_keys(body) k order by k);
  n bigint;
begin
  execute format('with w as (update public.%I t set (%s) = (select %s from json_populate_record(null::public.%I, $1) b) where %s returning t.*) select count(*) from w',
                 tbl,
                 (select string_agg(format('%I', k), ', ') from unnest(keys) k),
                 (select string_agg(format('b.%I', k), ', ') from unnest(keys) k),
                 tbl, filter)
  into n using body;
  return n;
end
$$;

-- POST /rest/v1/<table> with one object or an array of objects; with on_conflict and
-- resolution=merge-duplicates every sent column is overwritten on a key clash, with
-- resolution=ignore-duplicates (`ignore_duplicates`) a clashing row is left out. Answers the rows
-- the caller got back (return=representation).
create function tests.insert(tbl text, body json, on_conflict text default null,
                             ignore_duplicates boolean default false) returns json
language plpgsql
as $$
declare
  rows json := case when json_typeof(body) = 'array' then body else json_build_array(body) end;
  keys text[] := array(select k from json_object_keys(rows -> 0) k order by k);
  cols text := (select string_agg(format('%I', k), ', ') from unnest(keys) k);
  upsert text := '';
  result json;
begin
  if on_conflict is not null and ignore_duplicates then
    upsert := format(' on conflict (%s) do nothing', on_conflict);
  elsif on_conflict is not null then
    upsert := format(' on conflict (%s) do update set %s', on_conflict,
                     (select string_agg(format('%I = excluded.%I', k, k), ', ') from unnest(keys) k));
  end if;
  execute format('with w as (insert into public.%I as t (%s) select %s from json_populate_recordset(null::public.%I, $1)%s returning t.*) select coalesce(json_agg(w), ''[]'') from w',
                 tbl, cols, cols, tbl, upsert)
  into result using rows;
  return result;
end
$$;

-- Runs one statement (a select, or an insert/update/delete with RETURNING) and tells how many rows
-- it reached; an error counts as none. Used to count attempts on other users' rows.
create function tests.reach(sql text) returns bigint
language plpgsql
as $$
declare
  n bigint;
begin
  execute format('with attempt as (%s) select count(*) from attempt', sql) into n;
  return n;
exception when others then
  return 0;
end
$$;

grant execute on all functions in schema tests to anon, authenticated;
revoke all on function tests.new_user(text) from anon, authenticated;
