// `run`: the program's spine. The single-instance check comes first, so that a second launch
// hands over and ends before any window or display connection exists, and before the GTK
// shell's module (and with it GTK and WebKit) is loaded at all.
#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>

#include "app/app.hpp"
#include "app/cli.hpp"
#include "app/run.hpp"
#include "app/update.hpp"
#include "base/files.hpp"
#include "platform/clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "webview/context.hpp"
#include "webview/gtk/gtk_module.hpp"
#include "webview/single_instance.hpp"

// The GTK shell module's bytes, placed in the executable at build time (gtk_module.S.in).
extern "C" const unsigned char quellmark_gtk_module_bytes[];
extern "C" const unsigned char quellmark_gtk_module_end[];

namespace quellmark {

namespace {

[[noreturn]] void stop(const std::string& message, int code = 101) {
  std::cerr << message << std::endl;
  std::fflush(stdout);
  std::_Exit(code);
}

// The process's arguments as text, the program's path first.
std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

std::string working_directory() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

// The application that later launches are handed to. The single instance acts on none before
// start-up is over, and these are set before it is told so.
struct Running {
  App* app = nullptr;
  const SetupSteps* steps = nullptr;
};

// The compiled-in context, made on a thread with an 8 MiB stack.
AppContext context_on_big_stack(const std::function<void(const std::string&)>& fail) {
  struct Job {
    AppContext context;
    std::string error;
  } job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  auto body = [](void* data) -> void* {
    auto* j = static_cast<Job*>(data);
    try {
      j->context = build_context();
    } catch (const std::exception& e) {
      j->error = e.what();
    } catch (...) {
      j->error = "unknown failure";
    }
    return nullptr;
  };
  int made = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (made != 0) fail("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.error.empty()) fail("The generated context failed during its creation: " + job.error);
  return std::move(job.context);
}

// Loads the GTK shell from the executable's own bytes, through an anonymous in-memory file:
// the program stays one file, so an update that replaces it can never pair it with another
// version's module.
const GtkShellModule* load_gtk_shell(std::string& error) {
  const int fd = ::memfd_create("quellmark-gtk", MFD_CLOEXEC);
  if (fd < 0) {
    error = "cannot make the shell module's file: " + os_error_text(errno);
    return nullptr;
  }
  const unsigned char* at = quellmark_gtk_module_bytes;
  auto left = static_cast<std::size_t>(quellmark_gtk_module_end - quellmark_gtk_module_bytes);
  while (left > 0) {
    const ssize_t n = ::write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "cannot write the shell module's file: " + os_error_text(errno);
      ::close(fd);
      return nullptr;
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ::close(fd);  // the mapping stays
  if (!module) {
    error = ::dlerror();
    return nullptr;
  }
  auto* entry = static_cast<const GtkShellModule*>(::dlsym(module, kGtkShellModuleEntry));
  if (!entry) error = std::string("the shell module has no ") + kGtkShellModuleEntry;
  return entry;
}

}  // namespace

[[noreturn]] void run() {
  std::vector<std::string> args = process_arguments();
  // Before an update can rename a new file over it (the old name then reads "(deleted)").
  const std::filesystem::path executable = own_executable();
  static Running running;

  // A command line no launch may act on is refused here, by the launch the user typed it in:
  // handed over, it would be lost without a word.
  if (std::optional<std::string> refused = command_line_refusal(args)) stop(*refused, 2);

  // The single instance first. A later launch ends once its command has been acted on: a
  // start once it is over, so that the session it made (or the one it ended) is there.
  SecondLaunch mine{args, working_directory()};
  auto acquired = SingleInstance::acquire(data_dir(), mine, [](SecondLaunch launch) {
    return act_on_handed_over_launch(*running.app, launch, *running.steps);
  });
  if (acquired.outcome == SingleInstance::Outcome::Forwarded) {
    std::fflush(stdout);
    std::_Exit(0);
  }
  if (acquired.its_start_failed) {
    stop("Quellmark could not start, so this launch was not acted on: " + acquired.error + ".", 1);
  }
  if (acquired.it_ended) stop("Quellmark ended before it acted on this launch.", 1);
  if (acquired.outcome == SingleInstance::Outcome::Failed && acquired.another_instance) {
    // Reporting success here would claim an action (such as "--end") that never happened.
    stop("Quellmark is running but did not take over this launch: " + acquired.error, 1);
  }
  if (acquired.outcome == SingleInstance::Outcome::Failed) {
    // Running alone could make two instances of one data folder, each taking the other's
    // crash record for a dead run's: stop before any record is read or written.
    stop("Quellmark cannot make sure it runs only once, so it did not start: " + acquired.error + ".", 1);
  }

  // From here on, launches may be waiting for this one's start-up: a start that fails tells
  // them why.
  SingleInstance& instance = *acquired.instance;
  auto fail = [&instance](const std::string& message) {
    instance.failed_to_start(message);
    stop(message);
  };

  // The rest of the facilities and the hooks.
  SetupSteps steps = default_setup_steps();

  // The compiled-in context.
  AppContext context = context_on_big_stack(fail);

  // The shell.
  std::string error;
  const GtkShellModule* gtk = load_gtk_shell(error);
  if (!gtk) fail("error while building Quellmark: " + error);
  GtkShellOptions options;
  options.identifier = context.identifier;
  options.product_name = context.product_name;
  options.autostart_args = {"--background"};
  options.argv = args;
  std::unique_ptr<Shell> shell = gtk->create(options, error);
  if (!shell) fail("error while building Quellmark: " + error);

  SystemClock clock;
  SimulatedDesktop desktop;
  CurlHttp http;
  SystemProcesses processes(&desktop);
  App app(*shell, desktop, clock, http, processes);
  app.executable_path = executable.string();
  // Later launches are taken once start-up is over: launch recovery must have consumed an
  // old crash record before a handed-over "--start" writes the new one. An instance on its
  // way out acts on no further launch, tells those waiting, and leaves no socket.
  shell->set_hooks(single_instance_hooks(app_hooks(app, args, steps), instance, [&app, &steps] {
    running = Running{&app, &steps};
  }));

  // The loop; the process ends with its code (no static destructors: detached workers
  // may still run).
  int code = exit_status(app, shell->run(context));
  restart_if_requested(gtk->restart_requested(*shell), acquired.instance, executable, args);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace quellmark
