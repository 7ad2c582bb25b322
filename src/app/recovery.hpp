// Launch recovery: the first step of start-up puts back what a session of an earlier run
// left changed (session.json), logs it and reports its end.
#pragma once

namespace quellmark {

struct App;

// Reads session.json once: an unreadable file stays, an invalid one is only removed, a valid
// one is undone, logged (without focused time), reported ("timeout") and removed.
void launch_recovery(App& app);

}  // namespace quellmark
