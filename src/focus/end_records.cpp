#include "focus/end_records.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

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

// The focused seconds of the session's own lines: its last segment's (`r.started`) and, before
// it in the log, each earlier segment back to its first (`local`). A session's segments are
// logged one after another while it runs, each starting after the one before; a line of the
// same project whose start merely lies between them (another session's, the clock set back
// since) was logged before the session's first and is no part of it.
std::uint64_t logged_focused(const Recovery& r, std::uint64_t local) {
  const auto log = load_log_shared();
  const auto ours = [&](const Entry& e) { return e.project == r.project && e.mode == r.mode; };
  auto last = std::find_if(log->rbegin(), log->rend(),
                           [&](const Entry& e) { return ours(e) && e.start == r.started; });
  std::uint64_t sum = 0;
  std::uint64_t next_start = std::numeric_limits<std::uint64_t>::max();  // of the segment counted last
  for (auto it = last; it != log->rend() && next_start > local; ++it) {
    if (!ours(*it) || it->start < local || it->start >= next_start) continue;
    sum = saturating_add(sum, it->focused_secs);
    next_start = it->start;
  }
  return sum;
}

// The end report: the one the record keeps; else, when the log has the session's line with an
// end (the disk took the line but not the record's rewrite), what the log knows of the
// session; else an interrupted session's, at launch time and without focused time. How a
// session ended is known only from its record: the others are "timeout". Whichever it is, it
// ends no earlier than its start plus the time it reports, though the clock was set back since.
op::End end_op(App& app, const Recovery& r, std::uint64_t local, const std::optional<Entry>& line) {
  op::End end{local, "timeout", std::nullopt, 0, app.clock.now_secs()};
  if (r.end) {
    end = op::End{local, r.end->reason, r.end->note, r.end->focused_sec, r.end->at};
  } else if (line && line->end) {
    end = op::End{local, "timeout", line->note, logged_focused(r, local), *line->end};
  }
  end.at = end_after_focus(local, end.focused_sec, end.at);
  return end;
}

// The session's start as it was reported, with the project's daily target as the settings
// hold it now.
op::Start start_op(const Recovery& r, std::uint64_t local) {
  const Config config = load_config();
  const auto p = std::find_if(config.projects.begin(), config.projects.end(),
                              [&](const Project& candidate) { return candidate.name == r.project; });
  return op::Start{local, r.project, r.mode, p == config.projects.end() ? std::nullopt : p->daily_minutes};
}

// The report is queued (or nobody's to send): the record says so from now on.
void mark_reported(KeptEnd& k) {
  k.reported = true;
  if (k.record.end && !k.record.end->reported) {
    k.record.end->reported = true;
    k.recorded = false;
  }
}

// What one pass over the kept ends may still try. Each kind of step waits only behind an
// earlier one of its own kind that did not land: the log keeps the order in which the
// sessions' parts ended, a later note never lands before an earlier one, and an end the queue
// refused keeps later ends from trying it again in the same pass (every queue write puts the
// refused one in first). A report that waits for the queue holds back no line and no note, of
// its own end or of any other.
struct Turns {
  bool log = true;
  bool note = true;
  bool report = true;
};

// Logs and keeps the note unless done before (or an earlier line or note still waits), then
// removes the record when the report too is taken care of; else leaves it saying what it now
// knows. True when nothing is left to do.
bool land(KeptEnd& k, Turns& turns) {
  if (!k.logged && turns.log) {
    k.logged = append_line(k.record);
    turns.log = k.logged;
    observe("logged");
  }
  if (!k.noted && turns.note) {
    k.noted = !k.note || keep_resume_note(k.record.project, *k.note);
    turns.note = k.noted;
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
// launch never queues it twice. An end the queue cannot take still logs its line and keeps its
// note.
bool attempt(App& app, KeptEnd& k, Turns& turns) {
  if (!k.superseded && !k.recorded) k.recorded = write_recovery_text(recovery_text(k.record));
  if (k.reported || !is_signed_in(app)) {
    mark_reported(k);
    return land(k, turns);
  }
  if (!turns.report) return land(k, turns);
  bool done = false;
  queue_end_then(
      app, k.report,
      [&](bool queued) {
        observe("queued");
        if (queued) mark_reported(k);
        turns.report = queued;
        done = land(k, turns);
      },
      k.start);
  return done;
}

// "its 10 focused minutes"; "its focused time" when it was under a minute.
std::string focused_minutes(std::uint64_t secs) {
  const std::uint64_t minutes = secs / 60;
  if (minutes == 0) return "its focused time";
  return "its " + std::to_string(minutes) + (minutes == 1 ? " focused minute" : " focused minutes");
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// The crash record on disk is this session's (whether it has its end or not).
bool of_session(const std::optional<Recovery>& on_disk, const KeptEnd& k) {
  return on_disk && on_disk->project == k.record.project && on_disk->mode == k.record.mode &&
         on_disk->started == k.record.started && on_disk->origin == k.record.origin;
}

// The crash record on disk has this end too, reported or not (a launch then reports it at most
// once more): a later launch finishes all of it.
bool holds_end(const std::optional<Recovery>& on_disk, const KeptEnd& k) {
  if (!of_session(on_disk, k) || on_disk->end.has_value() != k.record.end.has_value()) return false;
  if (!k.record.end) return true;
  RecordedEnd end = *on_disk->end;
  end.reported = k.record.end->reported;
  return end == *k.record.end;
}

// What of a kept end is lost with the process; nothing when a later launch can finish it. A
// record of the running session still on disk makes a launch log and report it as
// interrupted: the session is known then, its time and note are not.
std::optional<std::string> lost_end(const KeptEnd& k, const std::optional<Recovery>& on_disk) {
  if (holds_end(on_disk, k)) return std::nullopt;
  const bool known = of_session(on_disk, k);
  std::vector<std::string> lost;
  if (!k.logged) {
    if (!known) lost.push_back("the session");
    if (k.record.end) lost.push_back(focused_minutes(k.record.end->segment_sec));
  }
  // A note that reached the log or the settings is still there for the user.
  if (k.note && !k.logged && !k.noted) lost.push_back("its note");
  if (!k.reported && !known) lost.push_back("its report to your partner");
  if (lost.empty()) return std::nullopt;
  return "Quellmark quits without having saved the end of the " + k.record.project + " session and loses " +
         listed(lost) + ".";
}

std::string lost_line(const Entry& line) {
  std::vector<std::string> lost{focused_minutes(line.focused_secs)};
  if (line.note) lost.push_back("its note");
  return "Quellmark quits without having logged the part of the " + line.project +
         " session before midnight and loses " + listed(lost) + ".";
}

bool append_entry(const Entry& e) {
  return append_log(e.project, e.mode, e.start, e.end, e.focused_secs, e.note);
}

// One try at every kept line and end, in the order they came; what lands is forgotten. The
// caller holds `KeptEnds::mu`.
void finish_locked(App& app, KeptEnds& kept) {
  Turns turns;
  std::vector<bool> ends_done(kept.ends.size(), false);
  std::vector<bool> lines_done(kept.lines.size(), false);
  std::size_t line = 0;
  for (std::size_t i = 0; i <= kept.ends.size(); ++i) {
    for (; line < kept.lines.size() && kept.lines[line].after <= i; ++line) {
      if (!turns.log) continue;
      turns.log = append_entry(kept.lines[line].entry);
      lines_done[line] = turns.log;
    }
    if (i < kept.ends.size()) ends_done[i] = attempt(app, kept.ends[i], turns);
  }
  // A line keeps its place: after the ends before it that are still kept.
  std::vector<KeptEnds::Line> lines;
  for (std::size_t l = 0; l < kept.lines.size(); ++l) {
    if (lines_done[l]) continue;
    const std::size_t before = kept.lines[l].after;
    lines.push_back(
        {std::move(kept.lines[l].entry),
         static_cast<std::size_t>(std::count(ends_done.begin(), ends_done.begin() + before, false))});
  }
  std::vector<KeptEnd> ends;
  for (std::size_t i = 0; i < kept.ends.size(); ++i)
    if (!ends_done[i]) ends.push_back(std::move(kept.ends[i]));
  kept.lines = std::move(lines);
  kept.ends = std::move(ends);
}

}  // namespace

void record_session_end(App& app, const Session& s, const std::string& reason,
                        const std::optional<std::string>& note, std::uint64_t now) {
  const bool signed_in = is_signed_in(app);
  const std::uint64_t focused = whole_secs(s.segment_focused + s.earlier_focused);
  const RecordedEnd end{.reason = reason,
                        .note = note,
                        .focused_sec = focused,
                        .at = end_after_focus(s.origin, focused, now),
                        .segment_sec = whole_secs(s.segment_focused),
                        .reported = !signed_in};
  KeptEnd ended;
  ended.record = Recovery{s.project.name, s.mode, s.segment_start, {}, std::nullopt, s.origin, end};
  ended.report = op::End{s.origin, reason, note, end.focused_sec, end.at};
  ended.note = trimmed_note(note);
  ended.reported = !signed_in;
  // A start kept back until the record lands goes with the end now, just before it (the end's
  // record is written first). A nudge kept with it would tell of a session already over.
  for (const Op& kept : s.start_report)
    if (const auto* start = std::get_if<op::Start>(&kept)) ended.start = *start;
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
  const std::uint64_t local = found.origin.value_or(found.started);
  k.report = end_op(app, found, local, line);
  k.start = start_op(found, local);
  k.note = line ? line->note : found.end ? trimmed_note(found.end->note) : std::nullopt;
  k.reported = found.end && found.end->reported;
  k.logged = line.has_value();
  std::lock_guard lock(app.kept_ends.mu);
  app.kept_ends.ends.push_back(std::move(k));
  finish_locked(app, app.kept_ends);
}

SessionNumber unused_session_number(App& app, std::uint64_t from) {
  SessionNumber n;
  std::vector<std::uint64_t> had;
  {
    // The log is read under the kept ends' lock: a kept line that a tick or sync pass moves into
    // the log meanwhile is then found in one of the two, never in neither.
    std::lock_guard lock(app.kept_ends.mu);
    n.log = load_log_shared();
    for (const KeptEnds::Line& line : app.kept_ends.lines) had.push_back(line.entry.start);
    for (const KeptEnd& k : app.kept_ends.ends) {
      had.push_back(k.record.started);
      had.push_back(k.report.local);
    }
    const std::vector<std::uint64_t> queued = queued_session_numbers(app);
    had.insert(had.end(), queued.begin(), queued.end());
  }
  for (const Entry& e : *n.log) had.push_back(e.start);
  std::sort(had.begin(), had.end());
  n.number = from;
  for (auto h = std::lower_bound(had.begin(), had.end(), from); h != had.end() && *h <= n.number; ++h)
    if (*h == n.number) ++n.number;
  return n;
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

std::vector<std::string> lost_on_the_way_out(App& app) {
  std::lock_guard lock(app.kept_ends.mu);
  const KeptEnds& kept = app.kept_ends;
  if (kept.ends.empty() && kept.lines.empty()) return {};
  std::optional<Recovery> on_disk;
  if (auto text = read_file(session_path())) {
    if (auto record = read_recovery(*text)) on_disk = std::move(*record);
  }
  // In the order they came, as they would have been logged.
  std::vector<std::string> said;
  auto line = kept.lines.begin();
  for (std::size_t i = 0; i <= kept.ends.size(); ++i) {
    for (; line != kept.lines.end() && line->after <= i; ++line) said.push_back(lost_line(line->entry));
    if (i == kept.ends.size()) break;
    if (auto sentence = lost_end(kept.ends[i], on_disk)) said.push_back(std::move(*sentence));
  }
  return said;
}

void set_end_observer(void (*observer)(std::string_view step)) {
  g_observer.store(observer);
}

}  // namespace quellmark
