/*
 * Acts at start-up on the session record an earlier run left. An unreadable file is kept, an
 * unparsable one removed, and a valid one of a session that never ended has its hidden
 * applications and dock setting restored before settle_record finishes the rest. While signed in,
 * drop_unrecorded_start runs on every path except an existing unreadable file.
 */
#include "app/recovery.hpp"

#include "account/queue.hpp"
#include "account/services.hpp"
#include "app/app.hpp"
#include "base/files.hpp"
#include "config/session_log.hpp"
#include "focus/desktop_control.hpp"
#include "focus/end_records.hpp"
#include "focus/safety.hpp"
#include "platform/desktop.hpp"

namespace quellmark {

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
  if (signed_in) drop_unrecorded_start(record->origin.value_or(record->started));
  // A session that ended has its desktop back: the user may have changed it since.
  if (!record->end) {
    // Unhides in the reverse of the recorded order, skipping pids that no longer belong to an
    // application.
    for (auto pid = record->hidden.rbegin(); pid != record->hidden.rend(); ++pid) {
      if (app.desktop.application_with_pid(*pid)) app.desktop.unhide(*pid);
    }
    if (record->dock_was) set_dock_autohide(app.desktop, app.processes, *record->dock_was);
  }
  settle_record(app, *record);
}

}  // namespace quellmark
