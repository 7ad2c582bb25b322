#include "focus/end_records.hpp"

#include <algorithm>
#include <atomic>

#include "account/services.hpp"
#include "app/app.hpp"
#include "base/files.hpp"
#include "base/numbers.hpp"
#include "base/text.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "platform/clock.hpp"

namespace quellmark {

namespace {

std::atomic<void (*)(std::string_view)> g_observer{nullptr};

void observe(std::string_view step) {
  if (auto* fn = g_observer.load()) fn(step);
}

// The note trimmed of white space at both ends; absent when nothing is left.
std::optional<std::string> trimmed_note(const std::optional<std::string>& note) {
  if (!note) return std::nullopt;
  std::string trimmed(trim(*note));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

// Saves the note as the project's resume note; the settings are left as they are when they
// hold it already or have no project of that name. False only when a needed write failed.
bool keep_resume_note(const std::string& project, const std::string& note) {
  return update_config([&](Config& config) {
           auto p = std::find_if(config.projects.begin(), config.projects.end(),
                                 [&](const Project& candidate) { return candidate.name == project; });
           if (p == config.projects.end() || p->resume_note == note) return false;
           p->resume_note = note;
           return true;
         })
      .ok();
}

// The session's line, when the log has it: its end's line, or the line of the segment before a
// change of day when the process died before the record moved on to the next segment.
std::optional<Entry> logged_line(const Recovery& r) {
  const auto log = load_log_shared();
  auto line = std::find_if(log->begin(), log->end(), [&](const Entry& e) {
    return e.start == r.started && e.mode == r.mode && e.project == r.project;
  });
  if (line == log->end()) return std::nullopt;
  return *line;
}

// The session's line: with its end, focused time and note when the record has its end; as
// interrupted (no end, no focused time) otherwise.
bool append_line(const Recovery& r) {
  if (!r.end) return append_log(r.project, r.mode, r.started, std::nullopt, 0, std::nullopt);
  return append_log(r.project, r.mode, r.started, r.end->at, r.end->segment_sec, trimmed_note(r.end->note));
}

// The focused seconds of every line of the session: its segments from `local` to `r.started`.
std::uint64_t logged_focused(const Recovery& r, std::uint64_t local) {
  std::uint64_t sum = 0;
  for (const Entry& e : *load_log_shared()) {
    if (e.project != r.project || e.mode != r.mode || e.start < local || e.start > r.started) continue;
    sum = saturating_add(sum, e.focused_secs);
  }
  return sum;
}

// The end report: the one the record keeps; else, when the log has the session's line with an
// end (the disk took the line but not the record's rewrite), what the log knows of the
// session; else an interrupted session's, at launch time and without focused time. How a
// session ended is known only from its record: the others are "timeout".
Op end_op(App& app, const Recovery& r, std::uint64_t local, const std::optional<Entry>& line) {
  if (r.end) return op::End{local, r.end->reason, r.end->note, r.end->focused_sec, r.end->at};
  if (line && line->end) return op::End{local, "timeout", line->note, logged_focused(r, local), *line->end};
  return op::End{local, "timeout", std::nullopt, 0, app.clock.now_secs()};
}

// Logs (unless `line` says the log has it), keeps the note, then removes the record when the
// report too is taken care of; else leaves it naming nothing to restore, and saying whether
// the report is. `on_disk`: session.json holds `r` already.
void land(const Recovery& r, const std::optional<Entry>& line, bool reported, bool on_disk) {
  const bool logged = line || append_line(r);
  observe("logged");
  const std::optional<std::string> note = line    ? line->note
                                          : r.end ? trimmed_note(r.end->note)
                                                  : std::nullopt;
  const bool noted = !note || keep_resume_note(r.project, *note);
  observe("noted");
  if (logged && noted && reported) {
    remove_file_at(session_path().string());
    return;
  }
  Recovery kept = r;
  kept.hidden.clear();
  kept.dock_was.reset();
  if (kept.end) kept.end->reported = reported;
  if (!on_disk || !(kept == r)) (void)write_recovery_text(recovery_text(kept));
}

// Signed in, the end is queued (unless it waits in the queue already) and everything else
// happens under the queue lock: no flush sends the end before the record says it is queued or
// is gone, so a later launch never queues it twice.
void settle(App& app, const Recovery& r, const std::optional<Entry>& line, bool on_disk) {
  if ((r.end && r.end->reported) || !is_signed_in(app)) {
    land(r, line, true, on_disk);
    return;
  }
  const std::uint64_t local = r.origin.value_or(r.started);
  with_queue_then(
      [&](Queue& q) {
        if (!has_end(q, local)) q.ops.push_back(end_op(app, r, local, line));
      },
      [&](bool queued) {
        observe("queued");
        land(r, line, queued, on_disk);
      });
}

}  // namespace

void record_session_end(App& app, const Session& s, const std::string& reason,
                        const std::optional<std::string>& note, std::uint64_t now) {
  const bool signed_in = is_signed_in(app);
  const RecordedEnd end{.reason = reason,
                        .note = note,
                        .focused_sec = whole_secs(s.segment_focused + s.earlier_focused),
                        .at = now,
                        .segment_sec = whole_secs(s.segment_focused),
                        .reported = !signed_in};
  const Recovery ended{s.project.name, s.mode, s.segment_start, {}, std::nullopt, s.origin, end};
  // From here on a crash, or a step that does not land, leaves a record that names nothing to
  // restore: the desktop is the user's again, and the next launch must not undo what they did
  // with it since.
  const bool recorded = write_recovery_text(recovery_text(ended));
  observe("recorded");
  settle(app, ended, std::nullopt, recorded);
  if (signed_in) spawn_sync(app);
}

void settle_record(App& app, const Recovery& record) {
  settle(app, record, logged_line(record), true);
}

void settle_kept_record(App& app) {
  auto text = read_text_file(session_path());
  if (!text) return;
  // One that does not read is the new record's to replace, as at a launch.
  if (auto record = read_recovery(*text)) settle_record(app, *record);
}

void set_end_observer(void (*observer)(std::string_view step)) {
  g_observer.store(observer);
}

}  // namespace quellmark
