#include "webview_gtk/private_home.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace quellmark::testing {
namespace {

// Names the home to a run of the program started in it.
constexpr const char* kHomeVariable = "QUELLMARK_TEST_PRIVATE_HOME";

volatile pid_t g_program = 0;

void pass_on(int signal) {
  if (g_program > 0) ::kill(g_program, signal);
}

// WebKit's helper processes outlive the web views: they end only after the program, writing
// their last files as they go, so the folder cannot go at the program's own end. The program is
// therefore run again, with the same arguments, in a child that finds its home made; this
// process adopts whatever that run leaves running, waits for all of it (ten seconds at most
// after the run), removes the folder and ends as the run did. (A fork alone would not do:
// WebKit's libraries start a thread as they load.)
std::filesystem::path run_in_private_home() {
  if (const char* home = std::getenv(kHomeVariable)) return home;

  std::string home = (std::filesystem::temp_directory_path() / "test_webview_gtk.XXXXXX").string();
  if (!::mkdtemp(home.data())) {
    std::perror(("test_webview_gtk: cannot make a home in " + home).c_str());
    ::_exit(1);
  }
  ::setenv(kHomeVariable, home.c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);
  // Unset, these folders are the ones under HOME.
  for (const char* v : {"XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
    ::unsetenv(v);

  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    args.push_back(all.substr(at, end - at));
    at = end == std::string::npos ? all.size() : end + 1;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t keeper = ::getpid();
  const pid_t program = ::fork();
  if (program == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never runs on alone
    if (::getppid() == keeper) ::execv("/proc/self/exe", argv.data());
    ::_exit(127);
  }
  std::error_code ignored;
  if (program < 0) {
    std::perror("test_webview_gtk: fork");
    std::filesystem::remove_all(home, ignored);
    ::_exit(1);
  }
  g_program = program;
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::signal(signal, pass_on);
  int status = 0;
  while (::waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  for (int i = 0; i < 200; ++i) {  // the run's helpers, now this process's children
    const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
    if (ended < 0 && errno == ECHILD) break;
    if (ended == 0) ::usleep(50 * 1000);
  }
  std::filesystem::remove_all(home, ignored);
  if (WIFSIGNALED(status)) {
    ::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

const std::filesystem::path& home_of_this_run() {
  static const std::filesystem::path home = run_in_private_home();
  return home;
}

// Before main, so that nothing has looked for a folder yet (GLib reads them once and keeps them).
[[maybe_unused]] const bool kStarted = !home_of_this_run().empty();

}  // namespace

const std::filesystem::path& private_home() {
  return home_of_this_run();
}

}  // namespace quellmark::testing
