// Maps the REST requests the desktop client sends onto SQL, the way the hosted REST server does:
// filters and bodies become bound parameters, identifiers are checked and quoted, every statement
// runs as the caller's API role with the caller's claims, and database errors come back with the
// server's status for their SQLSTATE and its {"code","details","hint","message"} body.
#include "standin/rest.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace standin {
namespace {

using json = nlohmann::json;

// Maps an absent detail or hint to JSON null, so the error body always has all four keys.
json text_or_null(const std::optional<std::string>& v) {
  return v ? json(*v) : json(nullptr);
}

// Lower-case letters, digits and underscores, not starting with a digit: "user_id" passes,
// "Users", "1x", "a-b" and "" fail. Every name spliced into SQL passes this first.
bool identifier(const std::string& s) {
  static const std::regex ident("[a-z_][a-z0-9_]*");
  return std::regex_match(s, ident);
}

// Wraps the name in double quotes without escaping, which relies on identifier() having ruled out
// quote characters.
std::string quote_ident(const std::string& ident) {
  return "\"" + ident + "\"";
}

// Empty pieces between separators are kept, so "a,,b" gives three parts.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, sep)) out.push_back(part);
  // getline alone drops the empty piece after a trailing separator; restoring it makes "a,b," give
  // ["a","b",""], so identifier() rejects the empty name.
  if (!s.empty() && s.back() == sep) out.emplace_back();
  return out;
}

// The hosted REST server's status for a database error.
int status_for(const std::string& state, bool anonymous) {
  // cls tests a prefix of the SQLSTATE, that is, its class.
  auto cls = [&](const char* prefix) { return state.rfind(prefix, 0) == 0; };
  // Insufficient privilege is 401 for anon and 403 for a signed-in caller.
  if (state == "42501") return anonymous ? 401 : 403;
  if (state == "23503" || state == "23505") return 409;
  // Exact codes are tested before class prefixes: otherwise 25006 would fall into class 25 and
  // P0001 into P0, both 500.
  if (state == "25006") return 405;
  if (state == "42883" || state == "42P01") return 404;
  // 42P17 gives 500 and P0001, an exception raised by a function, gives 400.
  if (state == "42P17" || state == "P0001") return state == "P0001" ? 400 : 500;
  if (cls("08") || cls("53")) return 503;
  if (cls("54")) return 413;
  if (cls("0L") || cls("0P") || cls("28")) return 403;
  for (const char* c : {"09", "25", "2D", "38", "39", "3B", "40", "55", "57", "58", "F0", "HV", "P0", "XX"})
    if (cls(c)) return 500;
  // Anything unlisted, such as 22P02 or 23502, ends as 400.
  return 400;
}

Answer from_failure(const SqlOutcome& o, const Caller& caller) {
  // Whether the caller counts as anonymous is read from the role name alone.
  return rest_error(status_for(o.sqlstate, caller.role == "anon"), o.sqlstate, o.message, o.detail, o.hint);
}

Answer unsupported(const std::string& what) {
  return rest_error(400, "PGRST100", "the stand-in does not know this request shape: " + what);
}

Answer json_answer(int status, const std::string& body) {
  Answer a;
  a.status = status;
  a.body = body;
  a.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
  return a;
}

struct Prefer {
  // Read only by writes and deletes; reads and procedure calls ignore it.
  std::string ret = "minimal";  // the server's default for writes
  std::string resolution;       // "", "merge-duplicates" or "ignore-duplicates"
};

// The preferences the client may send; anything else is a mismatch worth seeing.
std::optional<Prefer> parse_prefer(const std::string& text, std::string& bad) {
  Prefer p;
  // Items are trimmed of spaces and tabs and empty ones skipped; a later item overrides an earlier
  // one, so "return=minimal, return=representation" ends as representation.
  for (std::string item : split(text, ',')) {
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (item.empty()) continue;
    if (item == "return=representation" || item == "return=minimal") {
      // substr(7) drops "return=", leaving "minimal" or "representation"; the substr(11) below
      // drops "resolution=".
      p.ret = item.substr(7);
    } else if (item == "resolution=merge-duplicates" || item == "resolution=ignore-duplicates") {
      p.resolution = item.substr(11);
    } else {
      // Any other item, for example "count=exact", fails the whole header and is reported back in
      // bad.
      bad = item;
      return std::nullopt;
    }
  }
  return p;
}

struct Filter {
  std::string column;
  bool negate = false;
  std::string op;
  std::string value;
  std::vector<std::string> list;  // for `in`
};

struct Query {
  std::optional<std::vector<std::string>> select;   // none: every column
  std::vector<std::pair<std::string, bool>> order;  // column, descending
  std::optional<std::string> limit;
  std::optional<std::string> offset;
  // Empty when the query has no on_conflict.
  std::vector<std::string> on_conflict;
  // In query order; where_clause joins them with and.
  std::vector<Filter> filters;
};

// An `in` list: "(a,b)" with elements optionally double-quoted, "\" escaping inside quotes.
bool parse_list(const std::string& v, std::vector<std::string>& out) {
  // The parentheses are required; "()" is a valid empty list.
  if (v.size() < 2 || v.front() != '(' || v.back() != ')') return false;
  const std::string inner = v.substr(1, v.size() - 2);
  if (inner.empty()) return true;
  std::size_t i = 0;
  for (;;) {
    std::string item;
    if (i < inner.size() && inner[i] == '"') {
      // Inside quotes a backslash takes the next character literally; an opening quote that is
      // never closed fails.
      for (++i;; ++i) {
        if (i >= inner.size()) return false;
        if (inner[i] == '\\' && i + 1 < inner.size()) {
          item += inner[++i];
        } else if (inner[i] == '"') {
          ++i;
          break;
        } else {
          item += inner[i];
        }
      }
    } else {
      while (i < inner.size() && inner[i] != ',') item += inner[i++];
    }
    // Each element ends at the end or at a comma: "(a,\"b,c\")" gives a and b,c, "(a,)" gives a
    // and an empty element, and "(\"a\"b)" fails.
    out.push_back(item);
    if (i == inner.size()) return true;
    if (inner[i] != ',') return false;
    ++i;
  }
}

// One to nine digits, so only digits reach the SQL text and the number fits an int: "10" passes,
// "", "-1", "1e3" and "1234567890" fail.
bool whole(const std::string& s) {
  return !s.empty() && s.size() < 10 &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Parses pair by pair; the first item it cannot take stops parsing, sets bad and gives none.
std::optional<Query> parse_query(const std::string& raw, std::string& bad) {
  static const std::set<std::string> ops{"eq", "neq", "gt", "gte", "lt", "lte", "in", "is"};
  Query q;
  std::set<std::string> seen;
  for (const std::string& pair : split(raw, '&')) {
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string key = query_decode(pair.substr(0, eq));
    const std::string value = eq == std::string::npos ? "" : query_decode(pair.substr(eq + 1));
    if (key == "select" || key == "order" || key == "limit" || key == "offset" || key == "on_conflict") {
      // select, order, limit, offset and on_conflict may each appear once; filter keys may repeat,
      // so "id=gt.1&id=lt.9" gives two filters.
      if (!seen.insert(key).second) return bad = "`" + key + "` given twice", std::nullopt;
    }
    if (key == "select") {
      // "select=*" leaves select unset, the same as no select at all.
      if (value == "*") continue;
      q.select.emplace();
      for (const auto& c : split(value, ','))
        if (identifier(c))
          q.select->push_back(c);
        else
          return bad = "select=" + value, std::nullopt;
    } else if (key == "order") {
      for (const auto& term : split(value, ',')) {
        const auto parts = split(term, '.');
        if (parts.empty() || parts.size() > 2 || !identifier(parts[0]) ||
            (parts.size() == 2 && parts[1] != "asc" && parts[1] != "desc"))
          return bad = "order=" + value, std::nullopt;
        // "created_at.desc,id" gives created_at descending then id ascending; "a.b.c" or "a.up" is
        // refused.
        q.order.emplace_back(parts[0], parts.size() == 2 && parts[1] == "desc");
      }
    } else if (key == "limit" || key == "offset") {
      if (!whole(value)) return bad = key + "=" + value, std::nullopt;
      (key == "limit" ? q.limit : q.offset) = value;
    } else if (key == "on_conflict") {
      for (const auto& c : split(value, ','))
        if (identifier(c))
          q.on_conflict.push_back(c);
        else
          return bad = "on_conflict=" + value, std::nullopt;
    } else {
      Filter f;
      f.column = key;
      std::string rest = value;
      // A "not." prefix negates: "not.eq.5" gives negate, op eq, value "5".
      if (rest.rfind("not.", 0) == 0) {
        f.negate = true;
        rest = rest.substr(4);
      }
      // The op ends at the first dot, so the value may hold dots: "eq.1.5" compares with "1.5".
      const auto dot = rest.find('.');
      f.op = rest.substr(0, dot);
      f.value = dot == std::string::npos ? "" : rest.substr(dot + 1);
      if (!identifier(key) || dot == std::string::npos || !ops.count(f.op))
        return bad = "filter " + key + "=" + value, std::nullopt;
      if (f.op == "in" && !parse_list(f.value, f.list)) return bad = "list " + f.value, std::nullopt;
      // An is-value goes into the SQL text as written rather than as a parameter, so it is held to
      // these four words.
      if (f.op == "is" && f.value != "null" && f.value != "true" && f.value != "false" &&
          f.value != "unknown")
        return bad = "is." + f.value, std::nullopt;
      q.filters.push_back(std::move(f));
    }
  }
  return q;
}

// A text[] literal for an `in` list; its elements quoted so that commas and quotes stay inside.
std::string array_literal(const std::vector<std::string>& items) {
  // Items x,y and q"r become {"x,y","q\"r"}: each element is quoted, so commas stay inside it, and
  // quotes and backslashes get a backslash.
  std::string out = "{";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += '"';
    for (char c : items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// " where ..." over `alias`, each value a bound parameter whose type the column decides.
std::string where_clause(const std::vector<Filter>& filters, const std::string& alias, Params& params) {
  // Covers the six comparisons; is and in are built separately below.
  static const std::map<std::string, std::string> sql_ops{{"eq", "="},   {"neq", "<>"}, {"gt", ">"},
                                                          {"gte", ">="}, {"lt", "<"},   {"lte", "<="}};
  std::string out;
  for (const Filter& f : filters) {
    const std::string col = alias + "." + quote_ident(f.column);
    std::string cond;
    if (f.op == "is") {
      cond = col + " is " + f.value;
    } else if (f.op == "in") {
      params.push_back(array_literal(f.list));
      // Parameter numbers continue from what params already holds: write_rows binds the body as $1
      // first, so its first filter becomes $2.
      cond = col + " = any($" + std::to_string(params.size()) + ")";
    } else {
      params.push_back(f.value);
      cond = col + " " + sql_ops.at(f.op) + " $" + std::to_string(params.size());
    }
    // Conditions join with and, and a negated one is wrapped whole: id=eq.5&done=not.is.true gives
    // where _t."id" = $1 and not (_t."done" is true).
    out += (out.empty() ? " where " : " and ") + (f.negate ? "not (" + cond + ")" : cond);
  }
  return out;
}

std::string column_list(const std::vector<std::string>& cols, const std::string& prefix = "") {
  std::string out;
  // With prefix "_t." the list reads _t."a", _t."b".
  for (const auto& c : cols) out += (out.empty() ? "" : ", ") + prefix + quote_ident(c);
  return out;
}

// The keys of a body's rows: every row an object with the same keys as the first.
std::optional<std::vector<std::string>> body_columns(const json& rows, std::string& bad) {
  std::vector<std::string> cols;
  // A single-object body arrives here as a one-row array; an empty array gives no columns.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].is_object()) return bad = "a row that is not an object", std::nullopt;
    std::vector<std::string> keys;
    // nlohmann objects keep their keys sorted, so rows with the same keys in another order still
    // compare equal.
    for (const auto& [k, v] : rows[i].items()) keys.push_back(k);
    if (i == 0)
      cols = keys;
    else if (keys != cols)
      return bad = "All object keys must match", std::nullopt;
  }
  // The keys end up quoted into SQL, so each must pass identifier().
  for (const auto& c : cols)
    if (!identifier(c)) return bad = "column " + c, std::nullopt;
  return cols;
}

Answer read_rows(Database& db, const Caller& caller, const std::string& table, const Query& q) {
  Params params;
  std::string sql = "select " + (q.select ? column_list(*q.select, "_t.") : std::string("_t.*")) +
                    " from public." + quote_ident(table) + " as _t" + where_clause(q.filters, "_t", params);
  for (std::size_t i = 0; i < q.order.size(); ++i)
    sql += (i ? ", " : " order by ") + std::string("_t.") + quote_ident(q.order[i].first) +
           (q.order[i].second ? " desc" : " asc");
  // limit and offset are spliced in as text; parse_query let only digits through.
  if (q.limit) sql += " limit " + *q.limit;
  if (q.offset) sql += " offset " + *q.offset;
  // json_agg over no rows is null, so coalesce turns an empty result into "[]"; the outer select
  // makes the whole answer one text cell.
  auto o = db.as(caller, "select coalesce(json_agg(_r), '[]')::text from (" + sql + ") as _r", params);
  return o.ok ? json_answer(200, *o.value) : from_failure(o, caller);
}

Answer write_rows(Database& db, const Caller& caller, const std::string& table, const RestRequest& req,
                  const Query& q, const Prefer& prefer) {
  // A prefix test, so "application/json; charset=utf-8" is accepted.
  if (req.content_type.rfind("application/json", 0) != 0)
    return rest_error(415, "PGRST107", "Content-Type not acceptable: " + req.content_type);
  json body;
  try {
    // An empty body is read as {}, one row with no columns.
    body = json::parse(req.body.empty() ? std::string("{}") : req.body);
  } catch (const json::exception&) {
    return rest_error(400, "PGRST102", "Empty or invalid json");
  }
  const bool insert = req.method == "POST";
  if (!insert && !body.is_object()) return unsupported("a PATCH body that is not one object");
  // A single object is wrapped so that an insert treats it as a one-row batch.
  json rows = body.is_array() ? body : json::array({body});
  std::string bad;
  auto cols = body_columns(rows, bad);
  if (!cols) return rest_error(400, "PGRST102", bad);
  // A PATCH without any filter is refused before any SQL runs.
  if (!insert && q.filters.empty()) return rest_error(400, "21000", "UPDATE requires a WHERE clause");
  // on_conflict and a resolution preference must come together, and only on POST.
  if (!q.on_conflict.empty() && (!insert || prefer.resolution.empty()))
    return unsupported("on_conflict without an upsert");
  if (insert && !prefer.resolution.empty() && q.on_conflict.empty())
    return unsupported("an upsert without on_conflict");
  if (q.select || !q.order.empty() || q.limit || q.offset || (insert && !q.filters.empty()))
    return unsupported("select, order, limit or filters on a write");

  const std::string target = "public." + quote_ident(table);
  // The whole rows array is bound as $1; the replace handler substitutes invalid UTF-8 instead of
  // throwing.
  Params params{rows.dump(-1, ' ', false, json::error_handler_t::replace)};
  std::string sql;
  if (insert) {
    // json_populate_recordset reads each row as the table's row type, converting values to column
    // types; columns the body does not name are left out of the insert and take their defaults.
    sql = "insert into " + target + " as _t (" + column_list(*cols) + ") select " + column_list(*cols) +
          " from json_populate_recordset(null::" + target + ", $1::json)";
    if (!q.on_conflict.empty()) {
      sql += " on conflict (" + column_list(q.on_conflict) + ") do ";
      // With ignore-duplicates, or rows without columns (nothing to set), a conflict does nothing;
      // otherwise each body column takes its incoming value from excluded.
      if (prefer.resolution == "ignore-duplicates" || cols->empty()) {
        sql += "nothing";
      } else {
        sql += "update set ";
        for (std::size_t i = 0; i < cols->size(); ++i)
          sql += (i ? ", " : "") + quote_ident((*cols)[i]) + " = excluded." + quote_ident((*cols)[i]);
      }
    }
  } else {
    // A PATCH of {} runs no statement: 200 with [] when representation was asked, else 204.
    if (cols->empty())
      return json_answer(prefer.ret == "representation" ? 200 : 204,
                         prefer.ret == "representation" ? "[]" : "");
    sql = "update " + target + " as _t set ";
    for (std::size_t i = 0; i < cols->size(); ++i)
      sql += (i ? ", " : "") + quote_ident((*cols)[i]) + " = _b." + quote_ident((*cols)[i]);
    // The PATCH body is one object, so element 0 of the bound array is it; _b supplies the new
    // values, and the filters are numbered from $2.
    sql += " from json_populate_record(null::" + target + ", ($1::json) -> 0) as _b" +
           where_clause(q.filters, "_t", params);
  }
  // POST answers 201 with or without representation; PATCH answers 200 with rows or 204 without.
  const int ok_status = insert ? 201 : (prefer.ret == "representation" ? 200 : 204);
  if (prefer.ret != "representation") {
    auto o = db.as(caller, sql, params);
    if (!o.ok) return from_failure(o, caller);
    Answer a;
    a.status = ok_status;
    return a;
  }
  // The returning CTE brings the written rows back as one JSON array text, "[]" when nothing
  // matched.
  auto o = db.as(caller,
                 "with _w as (" + sql + " returning _t.*) select coalesce(json_agg(_w), '[]')::text from _w",
                 params);
  return o.ok ? json_answer(ok_status, *o.value) : from_failure(o, caller);
}

Answer delete_rows(Database& db, const Caller& caller, const std::string& table, const Query& q,
                   const Prefer& prefer) {
  // As with PATCH, a DELETE needs at least one filter.
  if (q.filters.empty()) return rest_error(400, "21000", "DELETE requires a WHERE clause");
  if (q.select || !q.order.empty() || q.limit || q.offset || !q.on_conflict.empty())
    return unsupported("select, order, limit or on_conflict on a delete");
  Params params;
  const std::string sql =
      "delete from public." + quote_ident(table) + " as _t" + where_clause(q.filters, "_t", params);
  if (prefer.ret != "representation") {
    auto o = db.as(caller, sql, params);
    if (!o.ok) return from_failure(o, caller);
    Answer a;
    a.status = 204;
    return a;
  }
  // The deleted rows come back with 200 when representation was asked.
  auto o = db.as(caller,
                 "with _w as (" + sql + " returning _t.*) select coalesce(json_agg(_w), '[]')::text from _w",
                 params);
  return o.ok ? json_answer(200, *o.value) : from_failure(o, caller);
}

// A remote procedure, found as the REST server finds it: in `public`, by its name and by the
// names of its arguments, which must be exactly the body's keys (less those with defaults).
Answer call_procedure(Database& db, const Caller& caller, const std::string& name, const RestRequest& req,
                      const Query& q) {
  // Only POST reaches a procedure; any other method on rpc/ is refused as a shape.
  if (req.method != "POST") return unsupported(req.method + " of a procedure");
  if (q.select || !q.order.empty() || q.limit || q.offset || !q.on_conflict.empty() || !q.filters.empty())
    return unsupported("a query on a procedure call");
  json args;
  try {
    // An empty body means a call with no arguments.
    args = json::parse(req.body.empty() ? std::string("{}") : req.body);
  } catch (const json::exception&) {
    return rest_error(400, "PGRST102", "Empty or invalid json");
  }
  if (!args.is_object()) return unsupported("procedure arguments that are not one object");
  std::set<std::string> keys;
  // A sorted set, which fixes the key order shown in the not-found message and serves the
  // membership tests below.
  for (const auto& [k, v] : args.items()) keys.insert(k);

  // One JSON object per overload of the name in public: argument names (empty when unnamed),
  // argument types as type names, return type, set flag, count of defaults and argument modes.
  auto found = db.catalog(
      "select coalesce(json_agg(json_build_object('names', coalesce(p.proargnames, '{}'), 'types', "
      "p.proargtypes::oid[]::regtype[]::text[], 'returns', p.prorettype::regtype::text, 'set', p.proretset, "
      "'defaults', p.pronargdefaults, 'modes', p.proargmodes)), '[]')::text "
      "from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname = 'public' and p.proname "
      "= $1",
      {name});
  if (!found.ok) return from_failure(found, caller);
  std::string keys_text;
  for (const auto& k : keys) keys_text += (keys_text.empty() ? "" : ", ") + k;
  for (const json& f : json::parse(*found.value)) {
    // proargmodes is null only when every argument is plain IN, so overloads with OUT, INOUT or
    // VARIADIC arguments are skipped.
    if (!f["modes"].is_null()) continue;
    const auto names = f["names"].get<std::vector<std::string>>();
    const auto types = f["types"].get<std::vector<std::string>>();
    // A function whose arguments are all unnamed has an empty names list against its types and is
    // skipped.
    if (names.size() != types.size()) continue;
    // Defaults belong to trailing arguments. For f(a int, b text default 'x') required is 1:
    // {"a":1} fits, {"b":"y"} lacks a, and {"a":1,"c":2} has an unknown key.
    const std::size_t required = types.size() - f["defaults"].get<std::size_t>();
    bool fits = true;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (keys.count(names[i]) == 0 && i < required) fits = false;
    for (const auto& k : keys)
      if (std::find(names.begin(), names.end(), k) == names.end()) fits = false;
    if (!fits) continue;

    // Named notation passes only the keys given, leaving omitted trailing arguments to their
    // defaults.
    std::string call = "public." + quote_ident(name) + "(";
    std::string record;
    bool first = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!keys.count(names[i])) continue;
      call += (first ? "" : ", ") + quote_ident(names[i]) + " := _a." + quote_ident(names[i]);
      record += (first ? "" : ", ") + quote_ident(names[i]) + " " + types[i];
      first = false;
    }
    call += ")";
    // json_to_record, with a column list typed by the argument types, converts the JSON values.
    // With no keys there is no from clause and no parameter, giving select public."f"().
    const std::string from = keys.empty() ? "" : " from json_to_record($1::json) as _a(" + record + ")";
    const Params params =
        keys.empty() ? Params{} : Params{args.dump(-1, ' ', false, json::error_handler_t::replace)};
    // The first fitting overload decides the answer: a set-returning one is refused, and no later
    // overload is tried.
    if (f["set"].get<bool>()) return unsupported("a procedure returning a set");
    // A void function answers 204 with no body.
    if (f["returns"] == "void") {
      auto o = db.as(caller, "select " + call + from, params);
      if (!o.ok) return from_failure(o, caller);
      Answer a;
      a.status = 204;
      return a;
    }
    auto o = db.as(caller, "select to_json(" + call + ")::text" + from, params);
    // A SQL NULL result leaves value empty, which goes out as the JSON text null.
    return o.ok ? json_answer(200, o.value.value_or("null")) : from_failure(o, caller);
  }
  // Reached when no overload fits; keys_text lists the body's keys sorted and comma-separated.
  return rest_error(404, "PGRST202",
                    "Could not find the function public." + name + "(" + keys_text + ") in the schema cache",
                    "Searched for the function public." + name + " with parameters " + keys_text +
                        " but no matches were found in the schema cache.");
}

}  // namespace

Answer rest_error(int status, const std::string& code, const std::string& message,
                  const std::optional<std::string>& details, const std::optional<std::string>& hint) {
  // The dumped keys come out sorted: code, details, hint, message.
  json body = {
      {"code", code}, {"details", text_or_null(details)}, {"hint", text_or_null(hint)}, {"message", message}};
  return json_answer(status, body.dump(-1, ' ', false, json::error_handler_t::replace));
}

std::string query_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // '+' becomes a space and %XX its byte; a % without two hex digits after it stays as written,
    // so "a%2Cb+c" gives "a,b c" and "%zz" stays "%zz".
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

Answer handle_rest(Database& db, const Caller& caller, const RestRequest& req) {
  std::string bad;
  // The Prefer header is checked before the query, so an unknown preference is the one reported
  // when both are bad.
  auto prefer = parse_prefer(req.prefer, bad);
  if (!prefer) return unsupported("Prefer " + bad);
  auto query = parse_query(req.query, bad);
  if (!query) return unsupported(bad);
  // rpc/ paths name a procedure; any other path must be a bare table name, so "a/b" is refused.
  if (req.path.rfind("rpc/", 0) == 0) {
    const std::string name = req.path.substr(4);
    if (!identifier(name)) return unsupported("procedure name " + name);
    return call_procedure(db, caller, name, req, *query);
  }
  if (!identifier(req.path)) return unsupported("path " + req.path);
  if (req.method == "GET") {
    // on_conflict has no meaning on a read and is refused rather than ignored.
    if (!query->on_conflict.empty()) return unsupported("on_conflict on a read");
    return read_rows(db, caller, req.path, *query);
  }
  if (req.method == "POST" || req.method == "PATCH")
    return write_rows(db, caller, req.path, req, *query, *prefer);
  if (req.method == "DELETE") return delete_rows(db, caller, req.path, *query, *prefer);
  // PUT and any other method end here.
  return unsupported("method " + req.method);
}

}  // namespace standin
