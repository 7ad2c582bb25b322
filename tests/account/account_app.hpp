// An App for the account tests: a temporary HOME, the headless shell (not started: events
// are only recorded), a clock that moves only when told, the real HTTP client, and a fake
// back-end that the client is pointed at.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "account/fake_backend.hpp"
#include "account/state.hpp"
#include "account/store.hpp"
#include "app/app.hpp"
#include "harness/controlled_clock.hpp"
#include "platform/clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "records/temp_home.hpp"
#include "webview/headless_shell.hpp"

namespace quellmark::testing {

inline constexpr std::int64_t kNow = 1'750'000'000;

inline Account test_account(std::uint64_t expires_at = kNow + 3600) {
  return Account{"user-1", "bob@example.com", "access-1", "refresh-1", expires_at, std::nullopt};
}

class AccountTest : public ::testing::Test {
 protected:
  // Every banner started one timer, which sleeps on the clock: each must have slept and
  // ended before the clock goes away (a thread still waiting on it then would hold the
  // clock's destruction up for good). A timer started at the test's end may not be asleep
  // yet, so time is moved on until every one of them has been.
  ~AccountTest() override {
    clock.run_out(app.banner_generation.load());
    // A sync pass started after a start or an end would otherwise go on with this app, and its
    // home, gone.
    app.account.passes.wait_idle();
  }
  void SetUp() override { backend.configure(); }
  void TearDown() override {
    ::unsetenv("QUELLMARK_SUPABASE_URL");
    ::unsetenv("QUELLMARK_SUPABASE_ANON_KEY");
  }

  // Stores an account in account.json and drops the state, as a restart would (the state
  // loads the file on its next use).
  void sign_in_file(const Account& account = test_account()) {
    home.put("account.json", account_json(account));
    app.account.state.reset();
  }
  std::string file(const std::string& name) const { return home.get(name).value_or("<missing>"); }
  // How many `partner` events the core emitted so far.
  std::size_t partner_events() const {
    std::size_t n = 0;
    for (const auto& e : shell.journal())
      if (e.op == "emit_all" && e.args.is_object() && e.args.value("event", "") == "partner") ++n;
    return n;
  }

  TempHome home;
  FakeBackend backend;
  HeadlessShell shell;
  SimulatedDesktop desktop;
  ControlledClock clock{kNow};
  CurlHttp http;
  RecordingProcesses processes{&desktop};
  App app{shell, desktop, clock, http, processes};
};

}  // namespace quellmark::testing
