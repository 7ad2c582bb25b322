// The companion windows on the real GTK shell, for tests/suites/gui-companions.sh under Xvfb.
//
// Starts like the program in the background (the declared windows built, nothing shown),
// with a clock that moves only when told, then takes one command per line on stdin and
// answers one line on stdout:
//   show <secs>   a worker thread shows an `end` card and a banner for <secs> seconds
//   advance <s>   moves the clock <s> seconds (the banner's timer wakes when its time is up)
//   arrange       places and shows the floating timer (covers for other monitors: none here)
//   overlays_off  takes the timer and covers away
//   state <label> "visible=<0|1> focused=<0|1> x=<x> y=<y>" as the shell reports the window
//   seen <label>  the last `card` or `banner` payload the page in that window received, as
//                 the page's JSON.stringify wrote it (so its key order is the page's)
//   exit          ends the loop
// Its first line is "ready" once setup has run. The window's role is its label, so the
// script finds the same windows from outside with xprop and xwininfo.
//
// Every window loads a small page of this test instead of the product's: it writes each
// `card` or `banner` payload it hears into the page and reports it back as text with the
// command "page_saw" (and reports "loaded" first), so the test sees what reached the page
// through the real web view, members in the order the page has them.
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "app/app.hpp"
#include "app/banner.hpp"
#include "app/card.hpp"
#include "app/run.hpp"
#include "app/windows.hpp"
#include "harness/controlled_clock.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "webview/bridge.hpp"
#include "webview/context.hpp"
#include "webview/embedded_files.hpp"
#include "webview/gtk/gtk_shell.hpp"
#include "webview_gtk/test_pages.hpp"

using namespace quellmark;

namespace {

const char* kPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>Quellmark</title>
<style>html,body{margin:0;background:#0a0a0a;color:#f2efe8;font:16px sans-serif}main{padding:16px}</style>
<script type="module" src="/main.js"></script></head><body><main>waiting</main></body></html>)HTML";
const char* kScript = R"JS(
const b = window.__QUELLMARK__;
const main = document.querySelector('main');
b.invoke('page_saw', { text: JSON.stringify('loaded') });
for (const name of ['card', 'banner']) {
  b.listen(name, (e) => {
    const text = JSON.stringify(e.payload);
    main.textContent = name + ': ' + text;
    b.invoke('page_saw', { text });
  });
}
)JS";

}  // namespace

int main() {
  std::string error;
  GtkShellOptions options;
  auto shell = GtkShell::create(options, error);
  if (!shell) {
    std::cerr << "no shell: " << error << std::endl;
    return 2;
  }
  SimulatedDesktop desktop;
  testing::ControlledClock clock(std::chrono::system_clock::now(), SystemClock().zone());
  CurlHttp http;
  SystemProcesses processes(&desktop);
  App app(*shell, desktop, clock, http, processes);
  AppContext context = build_context();
  const testing::TestPages pages({{"/index.html", kPage}, {"/main.js", kScript}});
  context.files = pages.files();
  std::mutex seen_mu;
  std::map<std::string, std::string> seen;

  SetupSteps steps = default_setup_steps();
  steps.create_tray = nullptr;  // no tray host under Xvfb; the tray has its own tests
  ShellHooks hooks = app_hooks(app, {"quellmark", "--background"}, steps);
  auto dispatch = hooks.on_command;
  hooks.on_command = [&, dispatch](Call call) {
    if (call.command != "page_saw") return dispatch(std::move(call));
    {
      std::lock_guard lock(seen_mu);
      seen[call.window_label] = call.args.value("text", std::string());
    }
    call.reply.ok(nullptr);
  };
  auto setup = hooks.setup;
  hooks.setup = [&, setup]() -> Status {
    auto result = setup();
    std::thread([&] {
      std::cout << "ready" << std::endl;
      std::string line;
      while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "show") {
          std::uint64_t secs = 5;
          in >> secs;
          cards::End card{"Thesis", 50, 120, "draft chapter 2"};
          show_card(app, card);
          show_banner(app, "Session started: Thesis", secs);
          clock.wait_for_sleepers(1);
          // Let the posted window work run before answering.
          std::promise<void> done;
          shell->run_on_main([&] { done.set_value(); });
          done.get_future().wait();
          std::cout << "shown" << std::endl;
        } else if (verb == "advance") {
          double secs = 0;
          in >> secs;
          clock.advance_secs(secs);
          std::promise<void> done;
          shell->run_on_main([&] { done.set_value(); });
          done.get_future().wait();
          std::cout << "advanced" << std::endl;
        } else if (verb == "state") {
          std::string label;
          in >> label;
          std::promise<std::string> got;
          shell->run_on_main([&] {
            auto s = shell->window_state(label);
            std::ostringstream o;
            if (s)
              o << "visible=" << s->visible << " focused=" << s->focused << " x=" << s->position.x
                << " y=" << s->position.y;
            else
              o << "none";
            got.set_value(o.str());
          });
          std::cout << got.get_future().get() << std::endl;
        } else if (verb == "arrange" || verb == "overlays_off") {
          std::promise<void> done;
          shell->run_on_main([&] {
            if (verb == "arrange")
              arrange_session_windows(app, true, OtherScreens::timer);
            else
              hide_overlays(app);
            done.set_value();
          });
          done.get_future().wait();
          std::cout << "done" << std::endl;
        } else if (verb == "seen") {
          std::string label;
          in >> label;
          std::lock_guard lock(seen_mu);
          auto it = seen.find(label);
          std::cout << (it == seen.end() ? std::string("nothing") : it->second) << std::endl;
        } else if (verb == "exit") {
          break;
        }
      }
      shell->request_exit(0);
    }).detach();
    return result;
  };
  shell->set_hooks(std::move(hooks));
  const int code = shell->run(context);
  std::fflush(nullptr);
  std::_Exit(code);
}
