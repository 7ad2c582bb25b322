// The bridge in the real shell: pages served through the custom scheme call commands, get
// answers (also from other threads) and failures as text, are refused shell commands outside
// the capability, and receive events as data. Needs a display (the GUI suite runs it under
// Xvfb); without one it is skipped.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "webview/context.hpp"
#include "webview/gtk/gtk_shell.hpp"
#include "webview_gtk/private_home.hpp"
#include "webview_gtk/run_deadline.hpp"
#include "webview_gtk/test_pages.hpp"

namespace quellmark {
namespace {

using json = quellmark::PageJson;

// A page that runs the whole round and reports with the command "done".
const char* kPage = R"HTML(<!doctype html><html><head><meta charset="utf-8"><title>t</title>
<script type="module" crossorigin src="/main.js"></script></head><body>bridge</body></html>)HTML";
// Each step stores its result in r, and a thrown failure is caught into r.error, so every window
// still sends "done". A refused or failing command rejects with its error text, which is why
// r.fail and, in "other", r.monitors end up holding plain strings.
const char* kScript = R"JS(
const b = window.__QUELLMARK__;
const r = { label: b.label, doubleClickMs: b.doubleClickMs };
try {
  r.echo = await b.invoke('echo', { a: 1, s: 'ü' });
  r.async = await b.invoke('later', {});
  try { await b.invoke('fail', {}); } catch (e) { r.fail = e; }
  try { r.monitors = (await b.invoke('shell:available_monitors', {})).length; } catch (e) { r.monitors = e; }
  const got = new Promise((res) => b.listen('ping', (e) => res(e)));
  await b.invoke('emit_ping', {});
  r.event = await got;
  r.missing = (await fetch('/nope.js')).status;
  // Calls go to the page's own origin; one without the page's key, or not a POST, is refused.
  const raw = (init) => fetch('/__call', init).then((x) => x.json());
  r.keyless = await raw({ method: 'POST', body: JSON.stringify({ key: 'guess', command: 'echo', args: {} }) });
  r.got = await raw({ method: 'GET' });
  if (b.label === 'main') {
    await b.invoke('shell:autostart_enable', {});
    r.autostart = await b.invoke('shell:autostart_is_enabled', {});
  }
} catch (e) { r.error = String(e); }
await b.invoke('done', r);
)JS";

TEST(GtkBridge, RoundTripInEveryKindOfWindow) {
  std::string error;
  GtkShellOptions options;
  options.identifier = "app.quellmark.test";
  options.autostart_args = {"--background"};
  auto shell = GtkShell::create(options, error);
  // Without a display the shell cannot be created, and the whole test is skipped rather than
  // failed.
  if (!shell) GTEST_SKIP() << "no display: " << error;
  // The desktop's double-click time reaches every page as GTK has it.
  g_object_set(gtk_settings_get_default(), "gtk-double-click-time", 730, nullptr);
  // XDG_CONFIG_HOME is pointed at a private folder so the autostart entry the main page enables is
  // written under config_home/autostart, where the end of the test reads it, and not into the
  // user's own configuration.
  const std::filesystem::path config_home = testing::private_home() / "autostart-test";
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);

  const testing::TestPages pages({{"/index.html", kPage}, {"/main.js", kScript}});
  AppContext context = build_context();
  context.files = pages.files();
  // The default windows are replaced by three windows that all load the same page. The
  // expectations below show that "main" and "screen-1" may call shell commands while "other" is
  // refused.
  context.windows.clear();
  for (const char* label : {"main", "screen-1", "other"}) {
    WindowSpec window;
    window.label = label;
    window.size = {300, 200};
    context.windows.push_back(window);
  }

  // Each window's report is filed under its label when its "done" call arrives.
  std::map<std::string, json> reports;
  ShellHooks hooks;
  Shell* s = shell.get();
  hooks.on_command = [&](Call call) {
    if (call.command == "echo") return call.reply.ok(call.args);
    if (call.command == "fail") return call.reply.fail("No such block");
    if (call.command == "later") {
      // The reply is moved into a shared pointer so the worker can answer after on_command has
      // returned. This covers answers coming from another thread.
      auto reply = std::make_shared<Reply>(std::move(call.reply));
      return s->spawn_async([reply] { reply->ok("from a worker"); });
    }
    if (call.command == "emit_ping") {
      // The payload holds a quote, parentheses, U+2028 and a closing script tag. The page must get
      // it back unchanged as event data (checked below), so it must never be run as code.
      s->emit_to(call.window_label, "ping", json{{"text", "\"); alert(1); (\"\u2028</script>"}});
      return call.reply.ok(nullptr);
    }
    if (call.command == "done") {
      reports[call.window_label] = call.args;
      call.reply.ok(nullptr);
      // Three is the number of windows: the run ends only after every page has reported.
      if (reports.size() == 3) s->request_exit(0);
      return;
    }
    // Any other command fails with a text naming it.
    call.reply.fail("Command " + call.command + " not found");
  };
  shell->set_hooks(hooks);
  const testing::RunDeadline deadline(*shell, std::chrono::seconds(60), 3);
  // Zero comes from request_exit(0) after all three reports, so any other result means a page
  // never reported.
  ASSERT_EQ(shell->run(context), 0) << "the pages did not all report";

  for (const char* label : {"main", "screen-1", "other"}) {
    SCOPED_TRACE(label);
    const json& r = reports[label];
    EXPECT_FALSE(r.contains("error")) << r;
    EXPECT_EQ(r["label"], label);
    EXPECT_EQ(r["doubleClickMs"], 730);
    EXPECT_EQ(r["echo"], json({{"a", 1}, {"s", "ü"}}));
    EXPECT_EQ(r["async"], "from a worker");
    EXPECT_EQ(r["fail"], "No such block");
    EXPECT_EQ(r["event"],
              json({{"event", "ping"}, {"payload", {{"text", "\"); alert(1); (\"\u2028</script>"}}}}));
    EXPECT_EQ(r["missing"], 404);
    // A call with a guessed key is rejected as malformed, and a GET is rejected as not coming from
    // the application's page.
    EXPECT_EQ(r["keyless"]["ok"], false);
    EXPECT_EQ(r["keyless"]["error"], "Malformed call");
    EXPECT_EQ(r["got"]["ok"], false);
    EXPECT_EQ(r["got"]["error"], "Calls are accepted only from the application's page");
  }
  EXPECT_GE(reports["main"]["monitors"], 1);
  EXPECT_GE(reports["screen-1"]["monitors"], 1);
  EXPECT_EQ(reports["other"]["monitors"],
            "shell command shell:available_monitors not allowed in window other");

  // Launch at login from the page: an autostart entry that starts this program in the background.
  EXPECT_EQ(reports["main"]["autostart"], true);
  std::ifstream entry(config_home / "autostart" / "app.quellmark.test.desktop");
  std::string text((std::istreambuf_iterator<char>(entry)), std::istreambuf_iterator<char>());
  // The entry's command line must end with the quoted "--background" taken from
  // options.autostart_args.
  EXPECT_NE(text.find("\" \"--background\"\n"), std::string::npos) << text;
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace quellmark
