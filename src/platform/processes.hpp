// The child-process seam.
//
// Children are always started from an argument vector (posix_spawn), never through a
// shell. The macOS tools the engine drives ("/usr/bin/open", "/usr/bin/defaults",
// "/usr/bin/killall", "/bin/ps", "/usr/bin/sips") do not exist on this platform, and a
// different program may live at the same path: SystemProcesses never executes them and
// hands them to a MacTools model instead (the simulated desktop), or fails to start them
// when it has none.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmark {

struct ProcessResult {
  bool started = false;          // false: the program could not be started
  bool exited_normally = false;  // false: killed by a signal or by the time limit
  int exit_code = -1;            // valid when exited_normally
  std::string out;               // captured standard output (when asked for)

  bool success() const { return started && exited_normally && exit_code == 0; }
};

struct RunOptions {
  bool capture_output = true;
  // Kills the child when it runs longer; none waits for as long as it takes.
  std::optional<std::chrono::milliseconds> time_limit;
};

class Processes {
 public:
  virtual ~Processes() = default;
  // Starts `program` with `args` (without argv[0]), waits for it to end and captures its
  // standard output. Standard input and error are /dev/null.
  virtual ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options = {}) = 0;
  // Starts `program` and returns at once; the child is reaped in the background.
  // False when it could not be started.
  virtual bool spawn(const std::string& program, const std::vector<std::string>& args) = 0;
};

// True for the five macOS tool paths that are modelled instead of executed.
bool is_macos_tool(std::string_view program);

// Something that answers the macOS tools as the real ones would on a Mac.
class MacTools {
 public:
  virtual ~MacTools() = default;
  virtual ProcessResult run_tool(const std::string& program, const std::vector<std::string>& args) = 0;
};

// The real runner: posix_spawn for ordinary programs; macOS tool paths go to `tools`
// (not owned; may be null, and then they fail to start).
class SystemProcesses final : public Processes {
 public:
  explicit SystemProcesses(MacTools* tools = nullptr) : tools_(tools) {}
  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options = {}) override;
  bool spawn(const std::string& program, const std::vector<std::string>& args) override;

 private:
  MacTools* tools_;
};

// A recording fake for tests: runs nothing real. Each call is logged; the answer comes
// from a scripted handler for the program, else from `tools` for a macOS tool path,
// else "could not be started".
class RecordingProcesses final : public Processes {
 public:
  struct Call {
    std::string program;
    std::vector<std::string> args;
    bool waited = false;  // run() rather than spawn()
    std::optional<std::chrono::milliseconds> time_limit;
  };
  using Handler = std::function<ProcessResult(const std::vector<std::string>& args)>;

  explicit RecordingProcesses(MacTools* tools = nullptr) : tools_(tools) {}

  ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                    const RunOptions& options = {}) override;
  bool spawn(const std::string& program, const std::vector<std::string>& args) override;

  // Scripts the answer for one program path (replaces an earlier one).
  void on(const std::string& program, Handler handler);
  std::vector<Call> calls() const;
  // Each call as one line: "program arg1 arg2 ..." (spawned calls prefixed "spawn ").
  std::vector<std::string> call_lines() const;
  void clear();

 private:
  ProcessResult answer(const std::string& program, const std::vector<std::string>& args);

  MacTools* tools_;
  mutable std::mutex mu_;
  std::vector<Call> calls_;
  std::map<std::string, Handler> handlers_;
};

}  // namespace quellmark
