#include "focus/end_records.hpp"

#include <algorithm>
#include <atomic>

#include "account/queue.hpp"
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
op::End end_op(App& app, const Recovery& r, std::uint64_t local, const std::optional<Entry>& line) {
  if (r.end) return op::End{local, r.end->reason, r.end->note, r.end->focused_sec, r.end->at};
  if (line && line->end) return op::End{local, "timeout", line->note, logged_focused(r, local), *line->end};
  return op::End{local, "timeout", std::nullopt, 0, app.clock.now_secs()};
}

// The report is queued (or nobody's to send): the record says so from now on.
void mark_reported(KeptEnd& k) {
  k.reported = true;
  if (k.record.end && !k.record.end->reported) {
    k.record.end->reported = true;
    k.recorded = false;
  }
}

// Logs and keeps the note unless done before, then removes the record when the report too is
// taken care of; else leaves it saying what it now knows. True when nothing is left to do.
bool land(KeptEnd& k) {
  if (!k.logged) {
    k.logged = append_line(k.record);
    observe("logged");
  }
  if (!k.noted) {
    k.noted = !k.note || keep_resume_note(k.record.project, *k.note);
    observe("noted");
  }
  const bool done = k.reported && k.logged && k.noted;
  if (!k.superseded) {
    if (done) {
      remove_file_at(session_path().string());
    } else if (!k.recorded) {
      k.recorded = write_recovery_text(recovery_text(k.record));
    }
  }
  return done;
}

// One try at what the end still lacks. The record goes first: once it says the desktop is
// back, no launch puts it back again over what the user did with it since. Signed in, the end
// is queued (unless it waits in the queue already) and everything else happens under the queue
// lock: no flush sends the end before the record says it is queued or is gone, so a later
// launch never queues it twice.
bool attempt(App& app, KeptEnd& k) {
  if (!k.superseded && !k.recorded) k.recorded = write_recovery_text(recovery_text(k.record));
  if (k.reported || !is_signed_in(app)) {
    mark_reported(k);
    return land(k);
  }
  bool done = false;
  queue_end_then(app, k.report, [&](bool queued) {
    observe("queued");
    if (queued) mark_reported(k);
    done = land(k);
  });
  return done;
}

bool append_entry(const Entry& e) {
  return append_log(e.project, e.mode, e.start, e.end, e.focused_secs, e.note);
}

// The kept lines and ends in the order they came, each once, up to the first that still does
// not land: the log keeps the order in which the sessions' parts ended. The caller holds
// `KeptEnds::mu`.
void finish_locked(App& app, KeptEnds& kept) {
  for (;;) {
    if (!kept.lines.empty() && kept.lines.front().after == 0) {
      if (!append_entry(kept.lines.front().entry)) return;
      kept.lines.erase(kept.lines.begin());
    } else if (!kept.ends.empty()) {
      if (!attempt(app, kept.ends.front())) return;
      kept.ends.erase(kept.ends.begin());
      for (KeptEnds::Line& line : kept.lines) --line.after;
    } else {
      return;
    }
  }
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
  KeptEnd ended;
  ended.record = Recovery{s.project.name, s.mode, s.segment_start, {}, std::nullopt, s.origin, end};
  ended.report = op::End{s.origin, reason, note, end.focused_sec, now};
  ended.note = trimmed_note(note);
  ended.reported = !signed_in;
  {
    std::lock_guard lock(app.kept_ends.mu);
    std::vector<KeptEnd>& ends = app.kept_ends.ends;
    // This end's record takes the file's place: any end kept before leaves it alone.
    for (KeptEnd& earlier : ends) earlier.superseded = true;
    // From here on a crash, or a step that does not land, leaves a record that names nothing
    // to restore: the desktop is the user's again, and the next launch must not undo what they
    // did with it since.
    ended.recorded = write_recovery_text(recovery_text(ended.record));
    observe("recorded");
    ends.push_back(std::move(ended));
    finish_locked(app, app.kept_ends);
  }
  if (signed_in) spawn_sync(app);
}

void settle_record(App& app, const Recovery& found) {
  const std::optional<Entry> line = logged_line(found);
  KeptEnd k;
  k.record = found;
  k.record.hidden.clear();
  k.record.dock_was.reset();
  k.recorded = k.record == found;
  k.report = end_op(app, found, found.origin.value_or(found.started), line);
  k.note = line ? line->note : found.end ? trimmed_note(found.end->note) : std::nullopt;
  k.reported = found.end && found.end->reported;
  k.logged = line.has_value();
  std::lock_guard lock(app.kept_ends.mu);
  app.kept_ends.ends.push_back(std::move(k));
  finish_locked(app, app.kept_ends);
}

void log_day_gone_by(App& app, const Entry& line) {
  std::lock_guard lock(app.kept_ends.mu);
  app.kept_ends.lines.push_back({line, app.kept_ends.ends.size()});
  finish_locked(app, app.kept_ends);
}

void finish_kept_ends(App& app) {
  std::lock_guard lock(app.kept_ends.mu);
  finish_locked(app, app.kept_ends);
}

void finish_kept_ends_before_start(App& app) {
  std::lock_guard lock(app.kept_ends.mu);
  finish_locked(app, app.kept_ends);
  for (KeptEnd& k : app.kept_ends.ends) k.superseded = true;
}

void set_end_observer(void (*observer)(std::string_view step)) {
  g_observer.store(observer);
}

}  // namespace quellmark
