// quellmark-harness: the real native core behind the page's bridge contract, over loopback
// HTTP, for the page in a headless browser and for acceptance scripts.
//
//   quellmark-harness --port N [--scenario FILE] [--desktop-state FILE] [--show] [-- ARGS...]
//
// It builds an App from the headless shell, the simulated desktop (seeded from FILE when
// given; kept in the --desktop-state file across runs when given, as a real desktop outlives
// a crash), a clock that moves only when told (`advance`), the real HTTP client and the
// process runner, runs start-up as the program does (with "--background" unless --show,
// then ARGS) and serves:
//   POST /invoke   {"label","command","args"} -> {"ok":true,"value":...} | {"ok":false,"error":"..."}
//   POST /shell    the same for the shell's own facility commands ("shell:..." names)
//   GET  /events?label=L   server-sent events {"event","payload"} for window L
//   GET  /state    windows, tray, emitted events, the simulated desktop, the clocks and whether a session is active
//   POST /control  {"action": advance|sleep|tick|desktop|front|idle|tray|shortcut|
//                             second_launch|hang|close|exit, ...}
//   GET  /         the built page with a bridge that talks to the endpoints above
// Its first line on stdout is "listening on 127.0.0.1:PORT". SIGTERM or the exit action
// ends it.
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "harness/harness_server.hpp"

int main(int argc, char** argv) {
  auto options = quellmark::harness::parse_options(argc, argv);
  if (!options) {
    std::cerr
        << "usage: quellmark-harness --port N [--scenario FILE] [--desktop-state FILE] [--show] [-- ARGS...]"
        << std::endl;
    return 2;
  }
  // SIGTERM and SIGINT are taken by one thread that asks the loop to end; every other thread
  // inherits the blocked mask.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto* harness = new quellmark::harness::Harness(std::move(*options));  // lives until _exit
  std::thread([harness, stop] {
    int signal = 0;
    sigwait(&stop, &signal);
    harness->request_exit();
  }).detach();
  const auto port = harness->open();
  if (!port) std::_Exit(2);
  std::printf("listening on 127.0.0.1:%d\n", *port);
  std::fflush(stdout);
  const int code = harness->run();
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads of the core run for the life of the process: end without unwinding them.
  std::_Exit(code);
}
