/*
 * Starts child processes for the Processes seam and provides a recording fake. SystemProcesses
 * sends the five macOS tool paths to the MacTools model. It starts any other program with
 * posix_spawn through start_child, which ties stdin and stderr to /dev/null and stdout to a pipe
 * or /dev/null. run() then drains the pipe against an optional deadline, waits for the child's end
 * and records its status. RecordingProcesses logs each call under its mutex and answers from
 * per-program handlers, then from MacTools, and otherwise with an unstarted result.
 */
#include "platform/processes.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "base/fd.hpp"

extern char** environ;

namespace quellmark {

bool is_macos_tool(std::string_view program) {
  static constexpr std::array<std::string_view, 5> kTools = {"/usr/bin/open", "/usr/bin/defaults",
                                                             "/usr/bin/killall", "/bin/ps", "/usr/bin/sips"};
  for (auto t : kTools) {
    if (program == t) return true;
  }
  return false;
}

namespace {

// Holds the posix_spawn file actions and attributes for one start; the destructor releases both on
// every return from start_child.
struct SpawnAttrs {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnAttrs() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnAttrs() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// Starts the child; stdout goes to `out_fd` when >= 0, else /dev/null.
// Returns the pid or -1.
pid_t start_child(const std::string& program, const std::vector<std::string>& args, int out_fd) {
  SpawnAttrs s;
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    // The pipe's write end is close-on-exec, and dup2 onto descriptor 1 makes a copy without that
    // flag, so the child keeps the pipe only as its stdout.
    posix_spawn_file_actions_adddup2(&s.actions, out_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&s.actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&s.actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors of this process (sockets, data files) must not leak into the child.
  posix_spawn_file_actions_addclosefrom_np(&s.actions, 3);
#endif
  // The child starts with default signal handling and an empty mask whatever this
  // process changed (SIGPIPE ignored, blocked signals in worker threads).
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&s.attr, &all);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  // argv[0] is the program path itself, and the list ends with the null pointer that exec
  // requires.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &s.actions, &s.attr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Waits for the child; fills exit status fields.
void reap(pid_t pid, ProcessResult& r) {
  int status = 0;
  pid_t w;
  do {
    // Retried on EINTR. A child ended by a signal leaves exited_normally false and exit_code at
    // the caller's values.
    w = ::waitpid(pid, &status, 0);
  } while (w < 0 && errno == EINTR);
  if (w == pid && WIFEXITED(status)) {
    r.exited_normally = true;
    r.exit_code = WEXITSTATUS(status);
  }
}

}  // namespace

ProcessResult SystemProcesses::run(const std::string& program, const std::vector<std::string>& args,
                                   const RunOptions& options) {
  if (is_macos_tool(program)) {
    if (tools_ == nullptr) return {};
    ProcessResult r = tools_->run_tool(program, args);
    // The model may answer with output that was not asked for; dropping it makes both paths behave
    // alike.
    if (!options.capture_output) r.out.clear();
    return r;
  }

  ProcessResult r;
  Fd read_end, write_end;
  if (options.capture_output) {
    int fds[2];
    // O_CLOEXEC keeps the pipe out of children that other threads start at the same moment.
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
  }
  pid_t pid = start_child(program, args, write_end.get());
  // The parent's write end must close right after spawning; otherwise read() would never see
  // end-of-file once the child exits.
  write_end.reset();
  if (pid < 0) return r;
  r.started = true;

  using Steady = std::chrono::steady_clock;
  const auto deadline = options.time_limit
                            ? std::optional<Steady::time_point>(Steady::now() + *options.time_limit)
                            : std::nullopt;
  bool killed = false;
  auto kill_child = [&] {
    if (!killed) ::kill(pid, SIGKILL);
    killed = true;
  };

  if (read_end.valid()) {
    std::array<char, 4096> buf{};
    for (;;) {
      int wait_ms = -1;
      if (deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Steady::now()).count();
        if (left <= 0) {
          kill_child();
          break;
        }
        // poll waits at most the time left, capped at 60000 ms to fit an int. A timeout (n == 0)
        // loops back and recomputes the time left.
        wait_ms = static_cast<int>(std::min<long long>(left, 60'000));
      }
      pollfd p{read_end.get(), POLLIN, 0};
      int n = ::poll(&p, 1, wait_ms);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) continue;  // re-checks the deadline
      ssize_t got = ::read(read_end.get(), buf.data(), buf.size());
      if (got < 0 && errno == EINTR) continue;
      // got == 0 is end-of-file: the child, and anything it passed its stdout to, has closed the
      // pipe.
      if (got <= 0) break;
      r.out.append(buf.data(), static_cast<std::size_t>(got));
    }
  }
  if (deadline && !killed) {
    // Output closed (or never captured) while the child may still run: wait for its end
    // until the limit passes.
    for (;;) {
      int status = 0;
      pid_t w = ::waitpid(pid, &status, WNOHANG);
      if (w == pid) {
        if (WIFEXITED(status)) {
          r.exited_normally = true;
          r.exit_code = WEXITSTATUS(status);
        }
        return r;
      }
      // A waitpid error other than EINTR gives up with only started set.
      if (w < 0 && errno != EINTR) return r;
      if (Steady::now() >= *deadline) {
        kill_child();
        break;
      }
      // Short sleeps between non-blocking waits allow the deadline to be checked, which a blocking
      // waitpid would not.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // Reached with no limit, after a kill, or after a failed read loop. It blocks until the child is
  // gone, so every SIGKILL is followed by a reap.
  reap(pid, r);
  if (killed) {
    // A killed child reports failure even if reap saw an exit status, as when it ended on its own
    // just before the SIGKILL.
    r.exited_normally = false;
    r.exit_code = -1;
  }
  return r;
}

bool SystemProcesses::spawn(const std::string& program, const std::vector<std::string>& args) {
  if (is_macos_tool(program)) {
    if (tools_ == nullptr) return false;
    return tools_->run_tool(program, args).started;
  }
  pid_t pid = start_child(program, args, -1);
  if (pid < 0) return false;
  // Reap the child whenever it ends so that it does not linger as a zombie.
  try {
    // The detached thread captures only the pid, so it may outlive this object.
    std::thread([pid] {
      ProcessResult ignored;
      reap(pid, ignored);
    }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until this process ends; it still ran.
  }
  return true;
}

// ---- RecordingProcesses ----

ProcessResult RecordingProcesses::answer(const std::string& program, const std::vector<std::string>& args) {
  // The handler is copied out and called after the lock is released, so a handler may call on(),
  // calls() or run() on this object without deadlocking.
  Handler h;
  {
    std::lock_guard lock(mu_);
    if (auto it = handlers_.find(program); it != handlers_.end()) h = it->second;
  }
  if (h) return h(args);
  if (tools_ != nullptr && is_macos_tool(program)) return tools_->run_tool(program, args);
  return {};
}

ProcessResult RecordingProcesses::run(const std::string& program, const std::vector<std::string>& args,
                                      const RunOptions& options) {
  {
    std::lock_guard lock(mu_);
    // Logged before answering, so the call is recorded even when its handler throws.
    calls_.push_back(Call{program, args, true, options.time_limit});
  }
  ProcessResult r = answer(program, args);
  if (!options.capture_output) r.out.clear();
  return r;
}

bool RecordingProcesses::spawn(const std::string& program, const std::vector<std::string>& args) {
  {
    std::lock_guard lock(mu_);
    calls_.push_back(Call{program, args, false, std::nullopt});
  }
  return answer(program, args).started;
}

void RecordingProcesses::on(const std::string& program, Handler handler) {
  std::lock_guard lock(mu_);
  handlers_[program] = std::move(handler);
}

std::vector<RecordingProcesses::Call> RecordingProcesses::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

std::vector<std::string> RecordingProcesses::call_lines() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> lines;
  for (const auto& c : calls_) {
    std::string line = c.waited ? "" : "spawn ";
    line += c.program;
    for (const auto& a : c.args) line += " " + a;
    lines.push_back(std::move(line));
  }
  return lines;
}

void RecordingProcesses::clear() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

}  // namespace quellmark
