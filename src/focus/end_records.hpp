// What a session's end leaves in the records: the end report for the back-end (signed in),
// the line in the session log and the closing note in the settings. The crash record stays
// until all three have landed, saying that the desktop is back and how the session ended, so
// that a later launch finishes what is missing, once.
//
// What the running app could not write (a full disk) it keeps in memory, oldest first, and
// writes once it can: the watch step, the sync pass, a start and the way out each try again.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/queue.hpp"       // op::End
#include "config/session_log.hpp"  // Entry
#include "focus/safety.hpp"

namespace quellmark {

struct App;

// An end whose steps have not all landed yet.
struct KeptEnd {
  Recovery record;  // what session.json is to say: nothing left to restore
  op::End report;   // the end report of a signed-in user
  // The session's start, queued before `report` unless the back-end has it or the queue holds
  // it: a launch's (a start kept in memory went with the process), or that of a session that
  // ended before its crash record ever landed (its start was kept back until then).
  std::optional<op::Start> start;
  std::optional<std::string> note;  // for the settings: trimmed, absent when blank
  bool recorded = false;            // session.json says `record`
  bool reported = false;            // `report` is queued or was sent, or nobody was signed in
  bool logged = false;              // the log has the session's line
  bool noted = false;               // the settings have the note
  // A later session's record has taken session.json's place (or is about to): this end
  // leaves the file alone from then on.
  bool superseded = false;
};

// The kept ends, behind their own lock: taken after `State`'s and before the account's, the
// queue's and the settings', never the other way round.
struct KeptEnds {
  std::mutex mu;
  // A line of a running session's day gone by (split at midnight) that the log could not take,
  // and how many of the kept ends before it came first.
  struct Line {
    Entry entry;
    std::size_t after = 0;
  };
  std::vector<Line> lines;    // oldest first
  std::vector<KeptEnd> ends;  // oldest first
};

// Logs the part of a running session before midnight; when the log cannot take it, it is kept
// and written with the next try at the kept ends, in its place among them.
void log_day_gone_by(App& app, const Entry& line);

// The end of a session whose desktop is back, its reason and its note (as given) worked out:
// rewrites the crash record with the end, then queues the end (signed in), logs the last
// segment, keeps the trimmed note as the project's resume note, and removes the record once
// all of it landed. What did not land stays in the record and in memory.
void record_session_end(App& app, const Session& session, const std::string& reason,
                        const std::optional<std::string>& note, std::uint64_t now);

// Launch: finishes a record an earlier run left behind (the desktop is the caller's): logs the
// session unless its line is in the log (with its end, focused time and note when the record
// has its end; as interrupted otherwise), queues its end unless it is queued or was sent (the
// real one, or a "timeout" without time; after the session's start when the back-end never
// took that start), puts its logged note into the settings when they lack it, then removes the
// record. When something still does not land, the record stays, rewritten to name nothing left
// to restore, and the running app keeps trying.
void settle_record(App& app, const Recovery& record);

// A number for a session, or for a segment of one after midnight, and the log as read for it.
struct SessionNumber {
  std::uint64_t number = 0;
  std::shared_ptr<const std::vector<Entry>> log;
};

// The first second from `from` on that no other session of this data folder has, nor any line
// of the log: a session begun at wall-clock second `from` takes it as its number, a segment
// after midnight as its start. The log's lines, what the running app keeps of sessions the disk
// would not take yet and every session the queue still knows say which are had. A session's
// number ties its end to its start, locally and at the back-end (two sessions begun within one
// second would otherwise be one there), and a launch finds a session's line by its start alone.
// Call it only with the start's turn held, or from the running session's own watch step (starts
// never overlap).
SessionNumber unused_session_number(App& app, std::uint64_t from);

// Tries once more, in order, to finish every kept line and end. Each step lands as soon as it
// fits, whatever else still waits: a line and a note never wait for the queue. Only a line
// waits for an earlier line, and a note for an earlier note, so that the log keeps the order in
// which the sessions' parts ended and a later note never lands before an earlier one.
void finish_kept_ends(App& app);

// A start, before its own record takes session.json's place: tries once more, then leaves the
// file to the start (an end still kept from then on writes only the log, queue and settings).
void finish_kept_ends_before_start(App& app);

// The way out, after its last try at the kept ends: one sentence for each kept end or line
// that goes with the process, saying what of it is lost. An end whose own record session.json
// still holds is not lost: a later launch finishes it from there. Empty when nothing is lost.
std::vector<std::string> lost_on_the_way_out(App& app);

// Tests only: called with "recorded", "queued" (signed in), "logged" and "noted" after those
// steps of an end, so that a test can stop the process between any two of them.
void set_end_observer(void (*observer)(std::string_view step));

}  // namespace quellmark
