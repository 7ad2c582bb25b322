/*
 * Checks SystemProcesses, which runs a program from an argument vector and reports whether it
 * started, how it ended, its exit code and its captured standard output, and RecordingProcesses,
 * which records calls instead of running them. Paths of macOS tools are never executed for real:
 * given a SimulatedDesktop, they are answered by it and logged among its effects, and without one
 * they do not start.
 */
#include "platform/processes.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/simulated_desktop.hpp"

namespace quellmark {
namespace {

using ::testing::ElementsAre;

TEST(SystemProcesses, RunsAnArgumentVectorWithoutAShell) {
  SystemProcesses p;
  // Each argument reaches the child as it is: no word splitting, no globbing, no ";".
  auto r = p.run("/bin/echo", {"a b", "*", "; touch /tmp/never", "$HOME"});
  EXPECT_TRUE(r.success());
  EXPECT_EQ(r.out, "a b * ; touch /tmp/never $HOME\n");
}

TEST(SystemProcesses, ReportsExitStatusAndStartFailure) {
  SystemProcesses p;
  // sh writes "out" to standard output, "err" to standard error and exits 3: started and exited
  // normally, yet not a success.
  auto failed = p.run("/bin/sh", {"-c", "printf out; echo err >&2; exit 3"});
  EXPECT_TRUE(failed.started);
  EXPECT_TRUE(failed.exited_normally);
  EXPECT_EQ(failed.exit_code, 3);
  EXPECT_EQ(failed.out, "out");  // standard error is not captured

  // A missing program gives started false, not an exit code; spawn reports the same failure as
  // false.
  auto missing = p.run("/nonexistent/tool", {});
  EXPECT_FALSE(missing.started);
  EXPECT_FALSE(p.spawn("/nonexistent/tool", {}));
}

TEST(SystemProcesses, TimeLimitKillsAChildThatRunsOn) {
  SystemProcesses p;
  RunOptions opts;
  // 200 ms against a 30 s sleep: the child is killed, so exited_normally is false and success()
  // with it.
  opts.time_limit = std::chrono::milliseconds(200);
  auto r = p.run("/bin/sleep", {"30"}, opts);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.exited_normally);
  EXPECT_FALSE(r.success());

  // A child that closes its output early is still held to the limit.
  auto closed = p.run("/bin/sh", {"-c", "exec >&-; sleep 30"}, opts);
  // "exec >&-" closes standard output at once, so the end of output cannot stand for the end of
  // the child; the limit still kills it.
  EXPECT_FALSE(closed.exited_normally);

  // A child that finishes inside the limit is untouched by it.
  auto quick = p.run("/bin/echo", {"fast"}, opts);
  EXPECT_TRUE(quick.success());
  EXPECT_EQ(quick.out, "fast\n");

  opts.capture_output = false;
  auto quiet = p.run("/bin/sleep", {"30"}, opts);
  // Without output capture the limit still applies.
  EXPECT_FALSE(quiet.exited_normally);
}

TEST(SystemProcesses, SpawnDoesNotWaitAndTheChildRuns) {
  SystemProcesses p;
  auto marker = std::filesystem::temp_directory_path() / ("quellmark-spawn-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  // The marker path reaches the shell as $0, so no quoting of it enters the script.
  ASSERT_TRUE(p.spawn("/bin/sh", {"-c", "echo done > \"$0\"", marker.string()}));
  // The child's effect shows up; the test waits for it by running a child that waits.
  auto r = p.run(
      "/bin/sh",
      {"-c", "for i in $(seq 1 200); do [ -s \"$0\" ] && exit 0; sleep 0.01; done; exit 1", marker.string()});
  // The waiting child checks up to 200 times 10 ms apart, about 2 s, and exits 0 once the marker
  // is non-empty.
  EXPECT_TRUE(r.success());
  std::filesystem::remove(marker);
}

TEST(SystemProcesses, MacToolPathsAreNeverExecuted) {
  SystemProcesses bare;
  for (const char* tool :
       {"/usr/bin/open", "/usr/bin/defaults", "/usr/bin/killall", "/bin/ps", "/usr/bin/sips"}) {
    EXPECT_TRUE(is_macos_tool(tool));
    // Without a simulator each tool path fails to start, whatever its arguments.
    EXPECT_FALSE(bare.run(tool, {"-p", "1", "-o", "comm="}).started) << tool;
    EXPECT_FALSE(bare.spawn(tool, {"Dock"})) << tool;
  }
  // Matching is by whole path: "/usr/bin/openssl" shares the "/usr/bin/open" prefix but is not a
  // tool.
  EXPECT_FALSE(is_macos_tool("/usr/bin/openssl"));

  SimulatedDesktop sim;
  sim.add_app(7, "Foo", "/Applications/Foo.app");
  SystemProcesses routed(&sim);
  // Routed to the simulator, ps of pid 7 answers with the executable inside Foo's bundle, and open
  // -a Foo activates pid 7.
  auto r = routed.run("/bin/ps", {"-p", "7", "-o", "comm="});
  EXPECT_TRUE(r.success());
  EXPECT_EQ(r.out, "/Applications/Foo.app/Contents/MacOS/Foo\n");
  EXPECT_TRUE(routed.spawn("/usr/bin/open", {"-a", "Foo"}));
  EXPECT_THAT(sim.effects(),
              ElementsAre("exec /bin/ps -p 7 -o comm=", "exec /usr/bin/open -a Foo", "activate 7"));
}

TEST(RecordingProcesses, RecordsCallsAndAnswersFromScriptsOrTheSimulator) {
  SimulatedDesktop sim;
  RecordingProcesses rec(&sim);
  // A script registered with on() answers the defaults call here with a successful result whose
  // output is "1\n".
  rec.on("/usr/bin/defaults", [](const std::vector<std::string>&) {
    return ProcessResult{true, true, 0, "1\n"};
  });
  EXPECT_EQ(rec.run("/usr/bin/defaults", {"read", "com.apple.dock", "autohide"}).out, "1\n");
  // killall has no script, so the simulator answers it and restarts its Dock.
  EXPECT_EQ(rec.run("/usr/bin/killall", {"Dock"}).exit_code, 0);  // the simulator's Dock restarts
  EXPECT_FALSE(rec.spawn("/usr/bin/env", {"true"}));              // nothing real is run
  // Calls are recorded in order as program and arguments joined by spaces; spawns get a "spawn"
  // prefix.
  EXPECT_THAT(rec.call_lines(), ElementsAre("/usr/bin/defaults read com.apple.dock autohide",
                                            "/usr/bin/killall Dock", "spawn /usr/bin/env true"));
  EXPECT_EQ(sim.dock_restarts(), 1);
}

}  // namespace
}  // namespace quellmark
