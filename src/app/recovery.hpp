// Launch recovery: the first step of start-up puts back what a session of an earlier run
// left changed (session.json), logs it and reports its end.
#pragma once

namespace quellmark {

struct App;

// Reads session.json once: an unreadable file stays, an invalid one is only removed. A valid
// one of a session that never ended is undone, logged (without focused time), reported
// ("timeout") and removed; one whose session ended (its desktop back) only gets what of its
// end did not land: its line, its end report, its note. A record whose steps still do not
// land stays, and the running app keeps trying to finish it.
void launch_recovery(App& app);

}  // namespace quellmark
