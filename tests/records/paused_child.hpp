// A helper process that stops at each of its steps: with "--pause" it writes the step's name
// as a line and waits for one byte before going on, so that a test can kill it right there
// (SIGKILL: nothing of the process runs after it). Without, it runs through with its stdin
// closed.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace quellmark::testing {

struct PausedChild {
  pid_t pid = -1;
  int to = -1;           // its stdin
  FILE* from = nullptr;  // its stdout

  PausedChild() = default;
  PausedChild(PausedChild&& other) noexcept
      : pid(std::exchange(other.pid, -1)),
        to(std::exchange(other.to, -1)),
        from(std::exchange(other.from, nullptr)) {}
  PausedChild& operator=(PausedChild&&) = delete;
  // A test that stops early (a failed assertion) leaves no child behind.
  ~PausedChild() {
    if (pid > 0) finish(true);
  }

  static PausedChild start(const char* program, bool pause) {
    if (pause) return start(program, std::vector<std::string>{"--pause"});
    PausedChild c = start(program, std::vector<std::string>{});
    ::close(std::exchange(c.to, -1));
    return c;
  }
  // With `args` after the program's name; it stops at its steps as its arguments say.
  static PausedChild start(const char* program, const std::vector<std::string>& args) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    PausedChild c;
    EXPECT_EQ(posix_spawn(&c.pid, program, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    c.to = in[1];
    c.from = ::fdopen(out[0], "r");
    return c;
  }
  // The next line the child wrote ("" at its end).
  std::string line() {
    char buf[256];
    if (!std::fgets(buf, sizeof buf, from)) return "";
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void go() { ASSERT_EQ(::write(to, "g", 1), 1); }
  // Waits for its end, killing it first when asked; its wait status.
  int finish(bool kill) {
    if (kill) ::kill(pid, SIGKILL);
    if (to >= 0) ::close(std::exchange(to, -1));
    int status = 0;
    ::waitpid(std::exchange(pid, -1), &status, 0);
    if (from) std::fclose(std::exchange(from, nullptr));
    return status;
  }
};

}  // namespace quellmark::testing
