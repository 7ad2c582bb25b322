// What a session's end leaves in the records: the end report for the back-end (signed in),
// the line in the session log and the closing note in the settings. The crash record stays
// until all three have landed, saying that the desktop is back and how the session ended, so
// that a later launch, or the next start in the same run, finishes what is missing, once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "focus/safety.hpp"

namespace quellmark {

struct App;

// The end of a session whose desktop is back, its reason and its note (as given) worked out:
// rewrites the crash record with the end, then queues the end (signed in), logs the last
// segment, keeps the trimmed note as the project's resume note, and removes the record once
// all of it landed. What did not land stays in the record.
void record_session_end(App& app, const Session& session, const std::string& reason,
                        const std::optional<std::string>& note, std::uint64_t now);

// Finishes a record an earlier end or run left behind (the desktop is the caller's): logs the
// session unless its line is in the log (with its end, focused time and note when the record
// has its end; as interrupted otherwise), queues its end unless it is queued or was sent (the
// real one, or a "timeout" without time), puts its logged note into the settings when they
// lack it, then removes the record. When something still does not land, the record stays,
// rewritten to name nothing left to restore.
void settle_record(App& app, const Recovery& record);

// A start, before its own record takes the place: the record an earlier end of this run kept
// (or a launch could not finish) is settled. Its desktop was put back in this run already.
void settle_kept_record(App& app);

// Tests only: called with "recorded", "queued" (signed in), "logged" and "noted" after those
// steps of an end, so that a test can stop the process between any two of them.
void set_end_observer(void (*observer)(std::string_view step));

}  // namespace quellmark
