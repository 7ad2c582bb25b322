// The stand-in's way into PostgreSQL: one statement in one transaction, its parameters bound
// (never spliced into the SQL text), optionally as an API role with a request's JWT claims set
// the way the hosted REST server sets them.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// What a statement gave: the first cell of its first row (none for SQL NULL or no rows), the
// number of rows it touched, or the server's error.
struct SqlOutcome {
  bool ok = false;
  std::optional<std::string> value;
  long rows = 0;
  std::string sqlstate;
  std::string message;
  std::optional<std::string> detail;
  std::optional<std::string> hint;
};

using Params = std::vector<std::optional<std::string>>;

// The role a request runs as, and the claims it carries (a JSON object's text).
struct Caller {
  std::string role;  // "anon" or "authenticated"
  std::string claims;
};

class Database {
 public:
  // `api` connects as the REST server's login role, `admin` as the auth service's owner.
  Database(std::string api_conninfo, std::string admin_conninfo)
      : api_(std::move(api_conninfo)), admin_(std::move(admin_conninfo)) {}

  // Runs `sql` as `caller` (role and claims local to the transaction).
  SqlOutcome as(const Caller& caller, const std::string& sql, const Params& params) {
    return run(api_, &caller, sql, params);
  }
  // Runs `sql` with the REST server's own rights (its schema cache reads the catalog).
  SqlOutcome catalog(const std::string& sql, const Params& params) { return run(api_, nullptr, sql, params); }
  // Runs `sql` as the auth service (it owns the auth schema).
  SqlOutcome admin(const std::string& sql, const Params& params) { return run(admin_, nullptr, sql, params); }

 private:
  struct Closer {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  struct Cleared {
    void operator()(PGresult* r) const { PQclear(r); }
  };
  using Conn = std::unique_ptr<PGconn, Closer>;
  using Res = std::unique_ptr<PGresult, Cleared>;

  // One connection per server thread and login: the server's threads live as long as it does.
  static PGconn* connection(const std::string& conninfo) {
    thread_local std::vector<std::pair<std::string, Conn>> open;
    for (auto& [info, conn] : open) {
      if (info != conninfo) continue;
      if (PQstatus(conn.get()) != CONNECTION_OK) PQreset(conn.get());
      return conn.get();
    }
    open.emplace_back(conninfo, Conn(PQconnectdb(conninfo.c_str())));
    return open.back().second.get();
  }

  static SqlOutcome failure(PGconn* conn, PGresult* res) {
    SqlOutcome out;
    auto field = [&](int code) -> std::optional<std::string> {
      const char* v = res ? PQresultErrorField(res, code) : nullptr;
      return v ? std::optional<std::string>(v) : std::nullopt;
    };
    out.sqlstate = field(PG_DIAG_SQLSTATE).value_or("08006");
    out.message = field(PG_DIAG_MESSAGE_PRIMARY).value_or(PQerrorMessage(conn));
    out.detail = field(PG_DIAG_MESSAGE_DETAIL);
    out.hint = field(PG_DIAG_MESSAGE_HINT);
    return out;
  }

  static Res exec(PGconn* conn, const std::string& sql, const Params& params) {
    std::vector<const char*> values;
    for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
    return Res(PQexecParams(conn, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                            nullptr, nullptr, 0));
  }

  static bool good(const Res& r) {
    const auto s = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
  }

  static SqlOutcome run(const std::string& conninfo, const Caller* caller, const std::string& sql,
                        const Params& params) {
    PGconn* conn = connection(conninfo);
    if (PQstatus(conn) != CONNECTION_OK) return failure(conn, nullptr);
    Res begin(PQexec(conn, "begin"));
    if (!good(begin)) return failure(conn, begin.get());
    auto rollback = [&](const Res& r) {
      SqlOutcome out = failure(conn, r.get());
      Res(PQexec(conn, "rollback"));
      return out;
    };
    if (caller) {
      Res who = exec(conn, "select set_config('role', $1, true), set_config('request.jwt.claims', $2, true)",
                     {caller->role, caller->claims});
      if (!good(who)) return rollback(who);
    }
    Res res = exec(conn, sql, params);
    if (!good(res)) return rollback(res);
    SqlOutcome out;
    out.ok = true;
    if (PQntuples(res.get()) > 0 && PQnfields(res.get()) > 0 && !PQgetisnull(res.get(), 0, 0))
      out.value = PQgetvalue(res.get(), 0, 0);
    const char* touched = PQcmdTuples(res.get());
    out.rows = touched && *touched ? std::atol(touched) : PQntuples(res.get());
    // Deferred constraints are checked here, so a commit can fail too.
    Res commit(PQexec(conn, "commit"));
    if (!good(commit)) return failure(conn, commit.get());
    return out;
  }

  std::string api_;
  std::string admin_;
};

}  // namespace standin
