#include "app/recovery.hpp"

#include <algorithm>

#include "account/services.hpp"
#include "app/app.hpp"
#include "base/files.hpp"
#include "config/session_log.hpp"
#include "focus/desktop_control.hpp"
#include "focus/safety.hpp"
#include "platform/clock.hpp"
#include "platform/desktop.hpp"

namespace quellmark {

namespace {

// A process that died between a normal end's log line and the removal of the record has
// logged and reported the session already: it must not count twice.
bool logged_already(const Recovery& r) {
  const auto log = load_log_shared();
  return std::any_of(log->begin(), log->end(), [&](const Entry& e) {
    return e.start == r.started && e.mode == r.mode && e.project == r.project;
  });
}

}  // namespace

void launch_recovery(App& app) {
  const auto path = session_path();
  auto text = read_text_file(path);
  if (!text) return;
  auto record = read_recovery(*text);
  if (!record) {
    remove_file_at(path.string());
    return;
  }
  for (auto pid = record->hidden.rbegin(); pid != record->hidden.rend(); ++pid) {
    if (app.desktop.application_with_pid(*pid)) app.desktop.unhide(*pid);
  }
  if (record->dock_was) set_dock_autohide(app.desktop, app.processes, *record->dock_was);
  if (!logged_already(*record)) {
    append_log(record->project, record->mode, record->started, std::nullopt, 0, std::nullopt);
    if (is_signed_in(app)) {
      enqueue_op(op::End{record->origin.value_or(record->started), "timeout", std::nullopt, 0,
                         app.clock.now_secs()});
    }
  }
  remove_file_at(path.string());
}

}  // namespace quellmark
