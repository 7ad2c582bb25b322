// The harness's server: the real native core (headless shell, simulated desktop, controlled
// clock) behind the page's bridge contract over loopback HTTP. quellmark-harness (harness.cpp)
// runs it as a program; tests run it in-process.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/sync.hpp"
#include "app/app.hpp"
#include "app/run.hpp"
#include "base/files.hpp"
#include "base/json_nesting.hpp"
#include "focus/watch.hpp"
#include "harness/controlled_clock.hpp"
#include "harness/page_shim.hpp"
#include "harness/persisted_desktop.hpp"
#include "platform/http.hpp"
#include "platform/processes.hpp"
#include "platform/simulated_desktop.hpp"
#include "webview/autostart.hpp"
#include "webview/bridge.hpp"
#include "webview/context.hpp"
#include "webview/embedded_files.hpp"
#include "webview/headless_shell.hpp"
#include "webview/single_instance.hpp"

namespace quellmark::harness {

// Requests are read as nlohmann::json; everything written back keeps the order it was
// built in (answers and event payloads reach the client with their record key order).
using json = PageJson;
using Request = nlohmann::json;
using testing::ControlledClock;

struct Options {
  int port = 0;
  std::optional<std::string> scenario;
  // A desktop kept in this file across runs (read at start when it exists, written on
  // every change the application makes).
  std::optional<std::string> desktop_state;
  bool show = false;
  // The watch and watchdog threads sleep on the harness's clock for the life of the process:
  // only the program runs them (a harness inside a test ends before its clock goes away).
  bool watchdog = false;
  bool watch_loop = false;
  std::vector<std::string> args;
};

inline std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  o.watchdog = true;
  o.watch_loop = true;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      o.port = std::atoi(argv[++i]);
    } else if (a == "--scenario" && i + 1 < argc) {
      o.scenario = argv[++i];
    } else if (a == "--desktop-state" && i + 1 < argc) {
      o.desktop_state = argv[++i];
    } else if (a == "--show") {
      o.show = true;
    } else if (a == "--") {
      for (++i; i < argc; ++i) o.args.emplace_back(argv[i]);
    } else {
      return std::nullopt;
    }
  }
  return o;
}

class Harness {
 public:
  explicit Harness(Options options)
      : options_(std::move(options)),
        clock_(std::chrono::system_clock::now(), SystemClock().zone()),
        persisted_(desktop_),
        processes_(&persisted_),
        app_(shell_, persisted_, clock_, http_, processes_),
        context_(build_context()),
        steps_(default_setup_steps()) {
    // The main loop runs on the process's main thread the whole time, so nothing a woken
    // thread waits for depends on the next step.
    clock_.wait_for_woken_threads();
    if (!options_.watchdog) steps_.watchdog = nullptr;
    if (!options_.watch_loop) steps_.watch_loop = nullptr;
    // The worker loops sleep on the clock: each counts as awake from its start, so that an
    // `advance` right after start-up waits for its first sleep instead of leaving it behind.
    steps_.spawn_thread = [this, spawn = steps_.spawn_thread](std::function<void()> body) {
      clock_.expect_thread();
      const bool started = spawn([this, body = std::move(body)] {
        clock_.adopt_thread();
        body();
      });
      if (!started) clock_.cancel_thread();
      return started;
    };
  }

  // Loads the scenario, starts the core's hooks and the server on its port; the port, or none
  // (with the reason on stderr).
  std::optional<int> open() {
    std::optional<std::string> scenario = options_.scenario;
    if (options_.desktop_state) {
      if (std::filesystem::exists(*options_.desktop_state)) scenario = options_.desktop_state;
      persisted_.persist_to(*options_.desktop_state);
    }
    if (scenario) {
      auto text = read_file(*scenario, nullptr, kAnyRegularFile);
      if (!text) {
        std::cerr << "scenario: cannot read " << *scenario << ": " << text.error() << std::endl;
        return std::nullopt;
      }
      if (auto loaded = desktop_.load_scenario_text(*text); !loaded) {
        std::cerr << "scenario: " << loaded.error() << std::endl;
        return std::nullopt;
      }
      persisted_.save();
    }
    std::vector<std::string> args{"quellmark"};
    if (!options_.show) args.emplace_back("--background");
    args.insert(args.end(), options_.args.begin(), options_.args.end());
    ShellHooks hooks = app_hooks(app_, args, steps_);
    hooks.setup = [this, setup = std::move(hooks.setup)] {
      auto result = setup();
      set_up();
      return result;
    };
    shell_.set_hooks(std::move(hooks));
    // Start at login writes the same autostart entry as the real shell, but always inside the HOME the
    // harness runs in (a test's temporary one), whatever XDG_CONFIG_HOME says.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const char* home = std::getenv("HOME");
    const auto entry = home != nullptr && *home != '\0'
                           ? std::filesystem::path(home) / ".config" / "autostart" /
                                 autostart_entry_path(context_.identifier).filename()
                           : autostart_entry_path(context_.identifier);
    shell_.use_autostart_entry(entry, context_.product_name, ec ? std::string("quellmark") : self.string());

    routes();
    const int port = options_.port == 0
                         ? server_.bind_to_any_port("127.0.0.1")
                         : (server_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
    if (port <= 0) {
      std::cerr << "cannot listen on 127.0.0.1:" << options_.port << std::endl;
      return std::nullopt;
    }
    serve_ = std::thread([this] { server_.listen_after_bind(); });
    // A stop() before the server runs is lost and would leave join() waiting for good, so
    // nobody hears of the port (or can ask for an exit) before it runs.
    while (!server_.is_running()) std::this_thread::yield();
    return port;
  }

  // Runs start-up and the loop on the calling thread (the core's main thread) until an exit,
  // then stops the server; the exit code.
  int run() {
    const int code = exit_status(app_, shell_.run(context_));
    set_up();  // a loop that ended before setup ran: nobody waits for it
    // The sync loop sleeps on this clock: wake it once more so that it ends before the
    // clock and the core go away.
    app_.account.stop_loop = true;
    clock_.advance(std::chrono::seconds(8));
    stopping_ = true;
    server_.stop();
    if (serve_.joinable()) serve_.join();
    return code;
  }

  App& app() { return app_; }
  HeadlessShell& shell() { return shell_; }
  ControlledClock& clock() { return clock_; }

  void request_exit() { shell_.request_exit(0); }

 private:
  // Start-up has run: the worker loops are started (and counted awake on the clock).
  void set_up() {
    std::lock_guard lock(gate_mu_);
    set_up_ = true;
    gate_.notify_all();
  }
  void await_set_up() {
    std::unique_lock lock(gate_mu_);
    gate_.wait(lock, [this] { return set_up_; });
  }

  // A page call came in (it is queued for the main thread by now).
  void call_came_in() {
    std::lock_guard lock(gate_mu_);
    ++calls_in_;
    gate_.notify_all();
  }

  // Time passes for every thread, not only for those asleep on the clock: before it moves
  // on, the main thread runs what was posted to it (see `advance`), and a sync pass under
  // way ends. A session's start or end begins a pass on a thread of its own, whose requests
  // take no time on this clock; the loop's own passes, due meanwhile, would find it holding
  // the pass and be skipped.
  void let_others_run() {
    fence(std::chrono::seconds(1));
    await_no_pass();
  }
  void await_no_pass() { app_.account.pass_running.wait(true); }

  // Waits until the main thread has run everything posted before now (for `limit` of real
  // time at most).
  void fence(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    if (!shell_.run_on_main([done] { done->set_value(); })) return;
    f.wait_for(limit);
  }

  // Runs `fn` on the main thread and waits for it.
  template <class F>
  void on_main(F fn) {
    auto done = std::make_shared<std::promise<void>>();
    auto f = done->get_future();
    if (!shell_.run_on_main([done, fn] {
          fn();
          done->set_value();
        }))
      return;
    f.wait_for(std::chrono::seconds(10));
  }

  static void reply_json(httplib::Response& res, const json& body, int status = 200) {
    res.status = status;
    res.set_content(safe_dump(body), "application/json");
  }

  static std::optional<Request> body_json(const httplib::Request& req, httplib::Response& res) {
    // Requests are copied and converted recursively on their way to the core.
    if (!json_nesting_within(req.body)) {
      reply_json(res, {{"ok", false}, {"error", "the request body is nested too deeply"}}, 400);
      return std::nullopt;
    }
    try {
      return Request::parse(req.body);
    } catch (const Request::exception&) {
      reply_json(res, {{"ok", false}, {"error", "the request body is not JSON"}}, 400);
      return std::nullopt;
    }
  }

  void invoke(const httplib::Request& req, httplib::Response& res, bool shell_command) {
    auto body = body_json(req, res);
    if (!body) return;
    std::string label = body->value("label", "main");
    std::string command = body->value("command", "");
    Request args = body->contains("args") ? (*body)["args"] : Request::object();
    if (shell_command && !is_shell_command(command)) command = "shell:" + command;
    auto answer = shell_.invoke(std::move(label), std::move(command), std::move(args));
    call_came_in();
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      reply_json(res, {{"ok", false}, {"error", "no answer within 60 s"}}, 504);
      return;
    }
    auto a = answer.get();
    if (a.ok)
      reply_json(res, {{"ok", true}, {"value", a.value}});
    else
      reply_json(res, {{"ok", false}, {"error", a.value}});
  }

  json state() {
    json windows = json::object();
    for (const std::string& label : shell_.window_labels()) {
      auto s = shell_.window_state(label);
      if (!s) continue;
      windows[label] = {{"visible", s->visible},
                        {"focused", s->focused},
                        {"minimized", s->minimized},
                        {"position", position_json(s->position)},
                        {"size", size_json(s->size)}};
    }
    json tray = nullptr;
    if (auto t = shell_.tray()) {
      tray = {{"id", t->id},
              {"title", t->title ? json(*t->title) : json(nullptr)},
              {"tooltip", t->tooltip},
              {"menu", menu_json(t->menu)}};
    }
    json events = json::array();
    for (const auto& e : shell_.journal()) {
      if (e.op != "emit_all" && e.op != "emit_to") continue;
      events.push_back({{"target", e.op == "emit_all" ? json(nullptr) : json(e.label)},
                        {"event", e.args.value("event", "")},
                        {"payload", e.args.contains("payload") ? e.args["payload"] : json(nullptr)}});
    }
    const auto wall = std::chrono::duration<double>(clock_.wall().time_since_epoch()).count();
    const auto up = std::chrono::duration<double>(clock_.uptime().time_since_epoch()).count();
    return {{"windows", windows},
            {"tray", tray},
            {"events", events},
            {"desktop", desktop_.snapshot()},
            {"clock", {{"wall_secs", wall}, {"uptime_secs", up}, {"zone", clock_.zone_name()}}},
            {"exit_code", shell_.exit_code() ? json(*shell_.exit_code()) : json(nullptr)},
            // Read without the main thread: false from the moment an end has taken the session.
            {"session_active", app_.session_active.load()}};
  }

  void control(const httplib::Request& req, httplib::Response& res) {
    auto body = body_json(req, res);
    if (!body) return;
    const std::string action = body->value("action", "");
    auto fail = [&](const std::string& text) { reply_json(res, {{"ok", false}, {"error", text}}); };
    auto number = [&](const char* key) { return (*body).contains(key) ? (*body)[key].get<double>() : 0.0; };
    try {
      if (action == "advance") {
        await_set_up();
        const std::lock_guard one_at_a_time(stepping_);
        // Time passes for the main thread too: at each step it runs what the woken threads
        // posted (the watchdog's heartbeat among them) before the clock moves on, or a
        // main thread merely busy for a moment would look hung after a long advance. One
        // that does not get through within a second of real time per step is hung.
        const auto secs = std::chrono::duration<double>(number("seconds"));
        await_no_pass();
        clock_.advance(std::chrono::duration_cast<Duration>(secs), [this] { let_others_run(); });
        fence();
      } else if (action == "sleep") {
        clock_.sleep_machine(
            std::chrono::duration_cast<Duration>(std::chrono::duration<double>(number("seconds"))));
      } else if (action == "tick") {
        // Between `advance`s the watch thread sleeps, so these steps do not overlap with its own;
        // an `advance` from another client waits for them, and they for it.
        await_set_up();
        const std::lock_guard one_at_a_time(stepping_);
        const double count = body->contains("count") ? number("count") : 1;
        for (double i = 0; i < count; ++i) watch_tick(app_);
        fence();
      } else if (action == "desktop") {
        if (auto loaded = desktop_.load_scenario(body->value("scenario", Request::object())); !loaded)
          return fail(loaded.error());
      } else if (action == "front") {
        const Request& pid = (*body)["pid"];
        desktop_.set_front(pid.is_null() ? std::nullopt : std::optional<Pid>(pid.get<Pid>()));
      } else if (action == "idle") {
        desktop_.set_idle(number("seconds"));
      } else if (action == "tray") {
        shell_.activate_tray(body->value("id", ""));
        fence();
      } else if (action == "shortcut") {
        const bool released = body->value("state", "pressed") == "released";
        if (!shell_.fire_shortcut(released ? KeyState::Released : KeyState::Pressed))
          return fail("no shortcut is registered");
        fence();
      } else if (action == "second_launch") {
        SecondLaunch launch{body->value("args", std::vector<std::string>{}), body->value("cwd", "/")};
        // The listener of a real second launch calls in from a thread of its own.
        std::thread([this, launch] { on_second_instance(app_, launch, steps_); }).join();
        fence();
      } else if (action == "hang") {
        // The main thread stops answering for this many seconds of real time (a hung
        // window system); the harness's clock still moves with `advance`. With "starts"
        // instead, it is held until that many page calls have come in, queued behind it, so
        // that they are taken one right after the other.
        if (body->contains("starts")) {
          std::size_t calls = static_cast<std::size_t>(number("starts"));
          {
            std::lock_guard lock(gate_mu_);
            calls += calls_in_;
          }
          shell_.run_on_main([this, calls] {
            std::unique_lock lock(gate_mu_);
            gate_.wait(lock, [&] { return calls_in_ >= calls; });
          });
        } else {
          const auto secs = std::chrono::duration<double>(number("seconds"));
          shell_.run_on_main([secs] { std::this_thread::sleep_for(secs); });
        }
      } else if (action == "sync") {
        sync_pass(app_);
        fence();
      } else if (action == "close") {
        const std::string label = body->value("label", "");
        on_main([this, label] { shell_.request_close(label); });
      } else if (action == "exit") {
        reply_json(res, {{"ok", true}, {"value", nullptr}});
        shell_.request_exit(0);
        return;
      } else {
        return fail("unknown action `" + action + "`");
      }
    } catch (const Request::exception& e) {
      return fail(std::string("bad control request: ") + e.what());
    }
    reply_json(res, {{"ok", true}, {"value", nullptr}});
  }

  // Server-sent events of one window: those emitted after the connection (or after event
  // number `since`, which the page shim passes so that nothing is lost while it connects).
  void events(const httplib::Request& req, httplib::Response& res) {
    const std::string label = req.has_param("label") ? req.get_param_value("label") : "main";
    std::size_t from = shell_.events_of(label).size();
    if (req.has_param("since")) from = std::strtoull(req.get_param_value("since").c_str(), nullptr, 10);
    auto sent = std::make_shared<std::size_t>(from);
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream", [this, label, sent](std::size_t, httplib::DataSink& sink) {
          // The shell keeps each window's events; new ones are passed on as they appear.
          for (int waited = 0; !stopping_; ++waited) {
            auto all = shell_.events_of(label);
            if (all.size() > *sent) {
              for (std::size_t i = *sent; i < all.size(); ++i) {
                std::string line =
                    "data: " + safe_dump(json{{"event", all[i].first}, {"payload", all[i].second}}) + "\n\n";
                if (!sink.write(line.data(), line.size())) return false;
              }
              *sent = all.size();
              return true;
            }
            if (waited % 200 == 199) {  // a comment now and then tells a closed connection apart
              static const std::string ping = ": ping\n\n";
              if (!sink.write(ping.data(), ping.size())) return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
          }
          sink.done();
          return false;
        });
  }

  void page(const httplib::Request& req, httplib::Response& res) {
    const std::string path = normalise_request_path(req.path);
    auto asset = find_asset(embedded_web_files(), path);
    if (!asset) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    std::string bytes(asset->bytes.begin(), asset->bytes.end());
    if (path == "/index.html") {
      const std::string label = req.has_param("label") ? req.get_param_value("label") : "main";
      bytes = with_bridge_shim(bytes, label, shell_.events_of(label).size());
    }
    res.set_content(bytes, asset->mime);
  }

  void routes() {
    server_.Post("/invoke", [this](const httplib::Request& q, httplib::Response& r) { invoke(q, r, false); });
    server_.Post("/shell", [this](const httplib::Request& q, httplib::Response& r) { invoke(q, r, true); });
    server_.Post("/control", [this](const httplib::Request& q, httplib::Response& r) { control(q, r); });
    server_.Get("/state", [this](const httplib::Request&, httplib::Response& r) { reply_json(r, state()); });
    server_.Get("/events", [this](const httplib::Request& q, httplib::Response& r) { events(q, r); });
    server_.Get(".*", [this](const httplib::Request& q, httplib::Response& r) { page(q, r); });
  }

  Options options_;
  HeadlessShell shell_;
  SimulatedDesktop desktop_;
  ControlledClock clock_;
  PersistedDesktop persisted_;
  CurlHttp http_;
  SystemProcesses processes_;
  App app_;
  AppContext context_;
  SetupSteps steps_;
  httplib::Server server_;
  std::thread serve_;
  std::mutex stepping_;  // `advance` and `tick`: watch steps never overlap
  std::mutex gate_mu_;
  std::condition_variable gate_;
  bool set_up_ = false;       // start-up has run
  std::size_t calls_in_ = 0;  // page calls received so far
  std::atomic<bool> stopping_{false};
};

}  // namespace quellmark::harness
