// The guard on a question's presses in the real shell: a window whose page asked for it takes no Enter,
// Escape or pointer press made within the guard's time of a question's arrival, judged by each press's own
// event time, not by when the window reads it; typing goes on, and other events bring no guard. A page with
// no guard of its own reports the presses that reach it. Needs a display (skipped without one); the busy
// window's case needs xdotool.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "webview/context.hpp"
#include "webview/gtk/gtk_shell.hpp"
#include "webview/gtk/press_guard.hpp"
#include "webview_gtk/run_deadline.hpp"
#include "webview_gtk/test_pages.hpp"

// Last: Xlib's macros clash with the program's names.
#include <gdk/gdkx.h>

namespace quellmark {
namespace {

using json = quellmark::PageJson;

TEST(PressGuard, MadeWithinOnTheWrappingClock) {
  struct Case {
    guint32 made, since;
    bool within;
  } cases[] = {
      {1000, 1000, true},     {1499, 1000, true},         {1500, 1000, false}, {501, 1000, true},
      {500, 1000, false},     {5, 0xFFFFFF00u, true},  // the clock ran round after the question came
      {0xFFFFFF00u, 5, true}, {0x80001000u, 1000, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(made_within(c.made, c.since, 500), c.within) << c.made << " " << c.since;
}

// Reports every press the page hears; the key "z", typing the guard never holds, sends what it heard so far.
const char* kPage = R"HTML(<!doctype html><html><body style="margin:0;height:100vh">
<script>
const b = window.__QUELLMARK__;
const heard = [];
const note = (what) => { heard.push(what); if (what === 'z') b.invoke('heard', heard.splice(0)); };
addEventListener('keydown', (e) => note(e.key), true);
addEventListener('mousedown', () => note('down'), true);
addEventListener('mouseup', () => note('up'), true);
b.invoke('shell:guard_presses', { event: 'card', kinds: ['end', 'allow'], ms: 5000 })
  .then(() => b.invoke('ready', {}), (e) => b.invoke('ready', { error: String(e) }));
</script></body></html>)HTML";

// A press as the window system delivers it: a key (its keyval) or the primary button, going down or up, made
// `at` ms after the moment the test read the clock once the question came.
struct Press {
  guint key = 0;  // 0: the pointer's primary button
  bool up = false;
  gint64 at = 100;
  bool timed = true;  // false: no time of its own (GDK_CURRENT_TIME)
};
Press key(guint keyval, gint64 at = 100) {
  return {keyval, false, at};
}
Press key_up(guint keyval, gint64 at = 100) {
  return {keyval, true, at};
}

// The window system's time now, asked through a window of the test's own.
guint32 server_time() {
  static GtkWidget* probe = [] {
    GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(w);
    return w;
  }();
  return gdk_x11_get_server_time(gtk_widget_get_window(probe));
}

// Hands `press` to GTK as if the display had sent it to the shell's window `top` (whose view is `view`).
void deliver(GtkWidget* top, GtkWidget* view, const Press& press, guint32 base) {
  GdkDisplay* display = gtk_widget_get_display(top);
  GdkSeat* seat = gdk_display_get_default_seat(display);
  const guint32 time = press.timed ? static_cast<guint32>(base + press.at) : GDK_CURRENT_TIME;
  GdkEvent* event = nullptr;
  if (press.key) {
    event = gdk_event_new(press.up ? GDK_KEY_RELEASE : GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
    event->key.time = time;
    event->key.keyval = press.key;
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), press.key, &keys, &n) && n > 0)
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
  } else {
    event = gdk_event_new(press.up ? GDK_BUTTON_RELEASE : GDK_BUTTON_PRESS);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->button.time = time;
    event->button.button = 1;
    event->button.x = event->button.y = 20;
    event->button.state = press.up ? GDK_BUTTON1_MASK : 0;
    gdk_event_set_device(event, gdk_seat_get_pointer(seat));
  }
  gtk_main_do_event(event);
  gdk_event_free(event);
}

class PressGuardWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    GtkShellOptions options;
    options.identifier = "app.quellmark.test";
    shell_ = GtkShell::create(options, error);
    if (!shell_) GTEST_SKIP() << "no display: " << error;
  }

  // Thrown on the cases' thread once the run has ended (its deadline passed): the cases stop there, as
  // nothing they wait for on the main thread can come any more.
  struct RunOver {};

  // Runs `cases` once the page is ready, on a thread beside the loop; ends the run.
  void run(std::function<void()> cases) {
    Shell& s = *shell_;
    const testing::TestPages pages({{"/index.html", std::string(kPage)}});
    AppContext context = build_context();
    context.files = pages.files();
    context.windows.clear();
    WindowSpec card;
    card.label = "card";
    card.size = {300, 200};
    context.windows.push_back(card);
    std::jthread worker;
    ShellHooks hooks;
    hooks.on_command = [&](Call call) {
      if (call.command == "heard") {
        std::lock_guard lock(mu_);
        heard_ = call.args;
        changed_.notify_all();
      } else if (call.command == "ready" && !worker.joinable()) {
        ready_error_ = call.args.value("error", "");
        worker = std::jthread([&, cases] {
          try {
            cases();
          } catch (const RunOver&) {
            ADD_FAILURE() << "the run ended before the cases did";
          }
          s.run_on_main([&s] { s.request_exit(0); });
        });
      }
      call.reply.ok(nullptr);
    };
    shell_->set_hooks(hooks);
    int code = 0;
    {
      const testing::RunDeadline deadline(s, std::chrono::seconds(120), 3);
      code = shell_->run(context);
    }
    {
      std::lock_guard lock(mu_);
      over_ = true;
    }
    changed_.notify_all();
    if (worker.joinable()) worker.join();
    EXPECT_EQ(code, 0) << "the page did not get ready, or a case did not end";
    EXPECT_EQ(ready_error_, "");
  }

  // Waits on the cases' thread until `done` holds (checked under the lock), for `limit` at most (none: as
  // long as the run lasts); false when it did not come in time, RunOver once the run has ended without it.
  template <class Done>
  bool wait_until(Done done, std::optional<std::chrono::seconds> limit = std::nullopt) {
    std::unique_lock lock(mu_);
    const auto ended = [&] { return done() || over_; };
    bool came = true;
    if (limit)
      came = changed_.wait_for(lock, *limit, ended);
    else
      changed_.wait(lock, ended);
    if (!done() && over_) throw RunOver{};
    return came;
  }

  // Runs `fn` on the main thread and waits for it.
  void on_main(std::function<void()> fn) {
    auto ran = std::make_shared<bool>(false);
    const bool posted = shell_->run_on_main([this, fn, ran] {
      fn();
      std::lock_guard lock(mu_);
      *ran = true;
      changed_.notify_all();
    });
    if (!posted) throw RunOver{};
    wait_until([&] { return *ran; });
  }

  // The question (or another card) of `kind` reaches the window; the window system's time read right after.
  guint32 arrives(const char* kind) {
    guint32 base = 0;
    on_main([&] {
      shell_->emit_to("card", "card", json{{"kind", kind}});
      base = server_time();
    });
    return base;
  }

  // What the page heard up to the next "z", which the display sends after the rest.
  json heard_by_z() {
    wait_until([&] { return heard_.has_value(); }, std::chrono::seconds(30));
    std::lock_guard lock(mu_);
    json out = heard_.value_or(json("nothing came"));
    heard_.reset();
    return out;
  }

  // The shell's window and its view.
  static std::pair<GtkWidget*, GtkWidget*> window_and_view() {
    GList* all = gtk_window_list_toplevels();
    GtkWidget* top = nullptr;
    for (GList* w = all; w; w = w->next) {
      const char* role = gtk_window_get_role(GTK_WINDOW(w->data));
      if (role && std::string(role) == "card") top = GTK_WIDGET(w->data);
    }
    g_list_free(all);
    return {top, top ? gtk_bin_get_child(GTK_BIN(top)) : nullptr};
  }

  std::unique_ptr<GtkShell> shell_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::optional<json> heard_;
  bool over_ = false;  // the run has ended
  std::string ready_error_;
};

TEST_F(PressGuardWindow, AQuestionTakesNoAnsweringPressMadeInItsTime) {
  struct Case {
    const char* what;
    const char* kind;
    std::vector<Press> presses;
    json heard;  // before the "z"
  } cases[] = {
      {"Enter made in the question's time",
       "end",
       {key(GDK_KEY_Return), key_up(GDK_KEY_Return)},
       json::array()},
      {"Escape and a click made in it",
       "allow",
       {key(GDK_KEY_Escape, 300), key_up(GDK_KEY_Escape, 350), {0, false, 400}, {0, true, 450}},
       json::array()},
      {"typing in it",
       "end",
       {key(GDK_KEY_a), key_up(GDK_KEY_a), key(GDK_KEY_space, 150), key_up(GDK_KEY_space, 150)},
       {"a", " "}},
      {"Enter made after it", "end", {key(GDK_KEY_Return, 5100)}, {"Enter"}},
      {"Enter made long before it, read after", "end", {key(GDK_KEY_KP_Enter, -6000)}, {"Enter"}},
      {"Enter on a card that asks nothing", "block", {key(GDK_KEY_Return)}, {"Enter"}},
      {"Enter without a time of its own", "end", {{GDK_KEY_Return, false, 0, false}}, {"Enter"}},
      // A key held down from inside the question's time repeats as presses of its own; none of them answers,
      // and the next press of it, made after the time, does.
      {"Enter held from inside it",
       "end",
       {key(GDK_KEY_Return), key(GDK_KEY_Return, 5200), key_up(GDK_KEY_Return, 5250),
        key(GDK_KEY_Return, 5300)},
       {"Enter"}},
  };
  run([&] {
    auto [top, view] = window_and_view();
    ASSERT_TRUE(top && view);
    on_main([&] {
      shell_->show("card");
      shell_->focus("card");
    });
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const guint32 base = arrives(c.kind);
      on_main([&] {
        for (const Press& press : c.presses) deliver(top, view, press, base);
        deliver(top, view, key(GDK_KEY_z), base);
        deliver(top, view, key_up(GDK_KEY_z), base);
      });
      json want = c.heard;
      want.push_back("z");
      EXPECT_EQ(heard_by_z(), want);
    }
  });
}

// A busy window reads an Enter made in the question's time a good while later: it answers nothing all the
// same.
TEST_F(PressGuardWindow, ABusyWindowReadsAPressLateAndStillJudgesItByWhenItWasMade) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is missing";
  run([&] {
    Shell& s = *shell_;
    on_main([&] {
      s.show("card");
      s.focus("card");
    });
    for (int i = 0; i < 500; ++i) {
      bool active = false;
      on_main([&] { active = s.window_state("card")->focused; });
      if (active) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    arrives("end");
    // The loop is held up while the display takes the presses.
    bool busy = false;
    s.run_on_main([this, &busy] {
      {
        std::lock_guard lock(mu_);
        busy = true;
      }
      changed_.notify_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    });
    wait_until([&] { return busy; });
    ASSERT_EQ(std::system("xdotool key Return z"), 0);
    EXPECT_EQ(heard_by_z(), json({"z"}));
  });
}

}  // namespace
}  // namespace quellmark
