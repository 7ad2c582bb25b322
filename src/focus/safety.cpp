/*
 * Reads and writes the crash record (session.json) as JSON, and runs the watchdog that restores
 * the desktop when the main thread stops responding. recovery_json builds the record of a running
 * session, recovery_text writes any record and read_recovery parses one. The watchdog thread has
 * the main thread stamp heartbeat_secs every kHeartbeatSecs. When a session is active and that
 * stamp is kHungSecs old, watchdog_restore reads the record on disk, restores the dock and reopens
 * hidden apps, rewrites or removes the record, and the process exits at once.
 */
#include "focus/safety.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "app/app.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "config/session_log.hpp"
#include "focus/desktop_control.hpp"
#include "platform/processes.hpp"
#include "webview/shell.hpp"

namespace quellmark {

namespace {

// Whole seconds of the clock's uptime; heartbeat and watchdog_due both use it, so a stored stamp
// and a later reading compare directly.
std::int64_t uptime_secs(const Clock& clock) {
  return std::chrono::duration_cast<std::chrono::seconds>(clock.uptime().time_since_epoch()).count();
}

// An entry of the record's `hidden`: the pid, then `hwnd`, a window handle that the record
// format carries and this platform never has (always null), so Hidden keeps no member for it.
void write_hidden(json::Writer& w, Pid pid) {
  w.begin_object();
  w.key("pid");
  w.integer(pid);
  w.key("hwnd");
  w.null();
  w.end_object();
}

void write_end(json::Writer& w, const RecordedEnd& end) {
  w.begin_object();
  json::write_field(w, "reason", end.reason);
  json::write_field(w, "note", end.note);
  json::write_field(w, "focused_sec", end.focused_sec);
  json::write_field(w, "at", end.at);
  json::write_field(w, "segment_sec", end.segment_sec);
  json::write_field(w, "reported", end.reported);
  w.end_object();
}

// An `end` the end wrote; anything else is no end (the record then recovers as one without).
std::optional<RecordedEnd> read_end(const json::Value& record) {
  const json::Value* v = record.is_object() ? record.find("end") : nullptr;
  if (!v || !v->is_object()) return std::nullopt;
  RecordedEnd end;
  auto status = json::read_record(
      *v, "End",
      {json::required_field("reason", end.reason), json::field("note", end.note),
       json::required_field("focused_sec", end.focused_sec), json::required_field("at", end.at),
       json::required_field("segment_sec", end.segment_sec), json::required_field("reported", end.reported)});
  // A bad end only drops the end; read_recovery still returns the rest of the record.
  if (!status) return std::nullopt;
  return end;
}

// Only the atomic write's outcome is returned; whether ensure_data_dir succeeded is not looked at.
bool write_record(const std::string& text) {
  (void)ensure_data_dir();
  return write_file_atomic(session_path(), text).ok();
}

// An `hwnd` is read only to hold it to its type; nothing uses it.
Status read_hidden_entry(const json::Value& v, Pid& pid) {
  std::optional<std::int64_t> hwnd;
  return json::read_record(v, "Hidden", {json::required_field("pid", pid), json::field("hwnd", hwnd)});
}

}  // namespace

// `end` is written only when present, so a record without one has no `end` key, which read_end
// reads back as nullopt.
std::string recovery_text(const Recovery& r) {
  json::Writer w;
  w.begin_object();
  json::write_field(w, "project", r.project);
  json::write_field(w, "mode", r.mode);
  json::write_field(w, "started", r.started);
  w.key("hidden");
  w.begin_array();
  for (Pid pid : r.hidden) write_hidden(w, pid);
  w.end_array();
  json::write_field(w, "dock_was", r.dock_was);
  json::write_field(w, "origin", r.origin);
  if (r.end) {
    w.key("end");
    write_end(w, *r.end);
  }
  w.end_object();
  return w.take();
}

std::string recovery_json(const Session& s, const std::vector<Pid>& also_hiding) {
  // A running session's record: its segment's start as `started`, no end, and the session's own
  // pids followed by those in also_hiding.
  Recovery r{s.project.name, s.mode, s.segment_start, {}, s.dock_was, s.origin, std::nullopt};
  r.hidden.reserve(s.hidden.size() + also_hiding.size());
  for (const Hidden& h : s.hidden) r.hidden.push_back(h.pid);
  r.hidden.insert(r.hidden.end(), also_hiding.begin(), also_hiding.end());
  return recovery_text(r);
}

bool write_recovery_text(const std::string& text) {
  return write_record(text);
}

Result<Recovery> read_recovery(std::string_view text) {
  auto tree = json::parse(text);
  if (!tree) return std::move(tree).take_error();
  // Objects and arrays pass this check; any other JSON type fails the whole read as not a
  // Recovery.
  if (tree->type != json::Type::object && tree->type != json::Type::array)
    return Error{json::invalid_type(*tree, "struct Recovery")};
  Recovery r;
  // The list is cleared first so the parsed pids replace it; the first entry without a readable
  // pid fails the whole record.
  auto read_list = [](const json::Value& v, std::vector<Pid>& out) -> Status {
    if (v.type != json::Type::array) return Error{json::invalid_type(v, "a sequence")};
    out.clear();
    for (const json::Value& item : v.array) {
      Pid pid = 0;
      if (auto s = read_hidden_entry(item, pid); !s) return s;
      out.push_back(pid);
    }
    return {};
  };
  auto status = json::read_record(
      *tree, "Recovery",
      {json::required_field("project", r.project), json::required_field("mode", r.mode),
       json::required_field("started", r.started), json::field_with("hidden", r.hidden, read_list, true),
       json::field("dock_was", r.dock_was), json::field("origin", r.origin)});
  if (!status) return std::move(status).take_error();
  r.end = read_end(*tree);
  return r;
}

void remove_file_at(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void heartbeat(App& app) {
  app.heartbeat_secs.store(uptime_secs(app.clock));
}

// Never due outside a session. Example: a stamp taken at uptime 100 is due once uptime reaches 100
// + kHungSecs.
bool watchdog_due(App& app) {
  if (!app.session_active.load()) return false;
  const std::int64_t age = uptime_secs(app.clock) - app.heartbeat_secs.load();
  return age >= kHungSecs;
}

void watchdog_restore(App& app) {
  const std::string path = session_path().string();
  auto text = read_file(path);
  auto tree = text ? json::parse(*text) : Result<json::Value>(Error{"unreadable"});
  // A record that cannot be read as an object names nothing to restore, so it is removed.
  if (!tree || !tree->is_object()) {
    remove_file_at(path);
    return;
  }
  // dock_was is applied only when it is a boolean; null leaves the dock as it is.
  if (const json::Value* dock = tree->find("dock_was"); dock && dock->type == json::Type::boolean)
    set_dock_autohide(app.desktop, app.processes, dock->boolean);
  if (const json::Value* hidden = tree->find("hidden"); hidden && hidden->type == json::Type::array) {
    for (const json::Value& entry : hidden->array) {
      const json::Value* pid = entry.is_object() ? entry.find("pid") : nullptr;
      std::int64_t n = 0;
      if (!pid || !json::read_value(*pid, n)) continue;
      // ps prints the command path of pid n; for a process that is gone the output is empty and
      // the bundle check below skips it.
      const ProcessResult ps = app.processes.run("/bin/ps", {"-p", std::to_string(n), "-o", "comm="});
      if (!ps.started) continue;
      const std::string exe(trim(ps.out));
      // The bundle is the path through `.app`: "/A/B.app/Contents/MacOS/B" gives "/A/B.app", since
      // at + 4 keeps those four characters.
      const auto at = exe.find(".app/");
      // Only an absolute bundle path goes to `open`: anything else could read as an option.
      if (at == std::string::npos || exe.empty() || exe[0] != '/') continue;
      (void)app.processes.run("/usr/bin/open", {"-g", exe.substr(0, at + 4)});
    }
  }
  // The record stays, with nothing left to restore, so that the next launch logs the
  // session and reports its end; one without what that needs goes.
  auto project = tree->find("project");
  auto mode = tree->find("mode");
  auto started = tree->find("started");
  auto origin = tree->find("origin");
  std::string name;
  Mode m{};
  std::uint64_t start = 0;
  std::optional<std::uint64_t> local;
  // project, mode and started must all read; origin may be missing but not malformed.
  if (project && mode && started && json::read_value(*project, name) && json::read_value(*mode, m) &&
      json::read_value(*started, start) && (!origin || json::read_value(*origin, local))) {
    (void)write_record(recovery_text(Recovery{name, m, start, {}, std::nullopt, local, std::nullopt}));
  } else {
    remove_file_at(path);
  }
}

void watchdog(App& app) {
  for (;;) {
    // The stamp is taken on the main thread, so it stops changing when that thread is stuck, even
    // though this one keeps running.
    app.shell.run_on_main([&app] { heartbeat(app); });
    app.clock.sleep_for(std::chrono::seconds(kHeartbeatSecs));
    if (!watchdog_due(app)) continue;
    // Any exception is swallowed so that the process still exits below.
    try {
      watchdog_restore(app);
    } catch (...) {
    }
    // Other threads may hold locks: end without running destructors or exit handlers.
    std::_Exit(1);
  }
}

}  // namespace quellmark
