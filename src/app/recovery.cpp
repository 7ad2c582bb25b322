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

// The session's line is in the log already: the process died after a normal end's log line
// or after the line of a segment before midnight. Its record's segment is not logged again.
bool logged_already(const Recovery& r) {
  const auto log = load_log_shared();
  return std::any_of(log->begin(), log->end(), [&](const Entry& e) {
    return e.start == r.started && e.mode == r.mode && e.project == r.project;
  });
}

}  // namespace

void launch_recovery(App& app) {
  const auto path = session_path();
  const bool signed_in = is_signed_in(app);
  auto text = read_text_file(path);
  if (!text) {
    if (signed_in && file_missing(path)) drop_unrecorded_start(std::nullopt);
    return;
  }
  auto record = read_recovery(*text);
  if (!record) {
    remove_file_at(path.string());
    if (signed_in) drop_unrecorded_start(std::nullopt);
    return;
  }
  const std::uint64_t local = record->origin.value_or(record->started);
  if (signed_in) drop_unrecorded_start(local);
  for (auto pid = record->hidden.rbegin(); pid != record->hidden.rend(); ++pid) {
    if (app.desktop.application_with_pid(*pid)) app.desktop.unhide(*pid);
  }
  if (record->dock_was) set_dock_autohide(app.desktop, app.processes, *record->dock_was);
  const bool logged = logged_already(*record) || append_log(record->project, record->mode, record->started,
                                                            std::nullopt, 0, std::nullopt);
  // While the record is there, an end the session queued has not been sent yet: the end,
  // its log line and the record's removal are written before a flush may send it. (A record
  // kept because its line did not land may outlive its sent end: the back-end takes a second
  // end of an ended session as the same report again.)
  if (signed_in && !end_queued(local))
    enqueue_op(op::End{local, "timeout", std::nullopt, 0, app.clock.now_secs()});
  // A line that did not land (a full disk) leaves the record for the next launch to log.
  if (logged) remove_file_at(path.string());
}

}  // namespace quellmark
