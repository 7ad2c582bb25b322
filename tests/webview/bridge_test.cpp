// The bridge's two ends: the reply that answers exactly once, the message and envelope
// forms, and the injected script itself, run in Node with a stand-in message channel.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "webview/bridge.hpp"

namespace quellmark {
namespace {

using json = quellmark::PageJson;

// Once the first answer is given, later ok and fail calls are ignored, and the destructor of an
// answered reply sends nothing more.
TEST(Reply, AnswersExactlyOnce) {
  std::vector<std::pair<bool, json>> answers;
  {
    // The callback records every answer the reply sends, including any sent from its destructor,
    // so the count taken after the scope closes shows how often it spoke.
    Reply reply([&](bool ok, json v) { answers.emplace_back(ok, v); });
    reply.ok(1);
    reply.ok(2);
    reply.fail("late");
    EXPECT_TRUE(reply.answered());
  }
  // This is checked after the scope closes, so an answered reply's destruction is shown to add no
  // second answer.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::make_pair(true, json(1)));
}

TEST(Reply, DroppedUnansweredFailsTheCall) {
  std::vector<std::pair<bool, json>> answers;
  {
    Reply reply([&](bool ok, json v) { answers.emplace_back(ok, v); });
    Reply moved = std::move(reply);  // the duty moves with it; the empty one says nothing
  }
  // Only `moved` reports when destroyed, so there is a single failure and the moved-from `reply`
  // adds none.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].first);
  EXPECT_EQ(answers[0].second, json("The command was dropped"));
}

TEST(BridgeMessage, Forms) {
  // A message needs a text key and a text command, and its args are optional.
  auto good = parse_bridge_message(R"({"key":"k","command":"day_summary","args":{"day":"2026-12-14"}})");
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->command, "day_summary");
  EXPECT_EQ(good->args, json({{"day", "2026-12-14"}}));
  auto no_args = parse_bridge_message(R"({"key":"k","command":"version"})");
  ASSERT_TRUE(no_args.has_value());
  // Missing args become an empty object, so a handler can index args without checking first.
  EXPECT_EQ(no_args->args, json::object());
  // The cases are empty text, an array, cut-off JSON, a missing key, a missing command, a key that
  // is a number and a null command; none of them parses.
  for (const char* bad : {"", "[]", "{", R"({"command":"x"})", R"({"key":"k"})", R"({"key":1,"command":"x"})",
                          R"({"key":"k","command":null})"}) {
    EXPECT_FALSE(parse_bridge_message(bad).has_value()) << bad;
  }
}

TEST(BridgeMessage, DeepNestingIsRefusedBeforeAnyCopy) {
  // There are 400,000 arrays, each nested in the one before it, and the whole message is refused
  // rather than parsed.
  constexpr std::size_t kDeep = 400'000;
  const std::string deep =
      R"({"key":"k","command":"x","args":{"a":)" + std::string(kDeep, '[') + std::string(kDeep, ']') + "}}";
  EXPECT_FALSE(parse_bridge_message(deep).has_value());
  // Brackets inside texts are no nesting.
  const std::string text(1000, '[');
  // The 1000 opening brackets sit inside a string value, so they count as text: the message is
  // accepted and the text comes back unchanged.
  auto in_text = parse_bridge_message(R"({"key":"k","command":"x","args":{"t":")" + text + R"("}})");
  ASSERT_TRUE(in_text.has_value());
  EXPECT_EQ(in_text->args["t"], text);
}

TEST(BridgeMessage, Envelopes) {
  // Every envelope carries ok, then value on success or error on failure.
  EXPECT_EQ(reply_envelope(true, nullptr), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope(false, "No such block"), R"({"ok":false,"error":"No such block"})");
  // A record's members stay in the order its writer gave them.
  EXPECT_EQ(reply_envelope(true, json::parse(R"({"kind":"allow","project":"Thesis","b":1,"a":2})")),
            R"({"ok":true,"value":{"kind":"allow","project":"Thesis","b":1,"a":2}})");
  // Text that is not UTF-8 never breaks the envelope.
  std::string envelope = reply_envelope(true, json(std::string("a\xff")));
  // With exceptions turned off, parse marks invalid JSON as discarded, so this checks that the
  // envelope stays valid JSON even around the byte 0xff.
  EXPECT_FALSE(json::parse(envelope, nullptr, false).is_discarded());
}

// Runs the injected script in Node with a fake `window`, then a scenario; answers the
// scenario's JSON output.
json run_in_node(const std::string& label, const std::string& scenario, int double_click_ms = 0) {
  namespace fs = std::filesystem;
  // The folder is named after the process id, so test processes running side by side keep apart,
  // and it is removed after the run.
  fs::path dir = fs::temp_directory_path() / ("qm-bridge-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The key "secret-key" is the one InvokeListenAndEvents expects on every posted message.
  std::ofstream(dir / "bridge.js") << bridge_script(label, "secret-key", double_click_ms);
  // This stands in for the page: fetch logs each URL, method and body, then answers by command.
  // 'good' echoes its args, 'broken' rejects, anything else fails with "No such block", and
  // fixedReply overrides all of these. The scenario runs inside an async function, so it can
  // await.
  std::ofstream(dir / "run.js") << R"JS(
const fs = require('fs');
const posted = [];
const requests = [];
const listeners = [];
let fixedReply = null;  // the text every call is answered with, when set
const answer = (text) => Promise.resolve({ text: () => Promise.resolve(text) });
globalThis.fetch = (url, init) => {
  requests.push({ url, method: init.method });
  const m = JSON.parse(init.body);
  posted.push(m);
  if (fixedReply !== null) return answer(fixedReply);
  if (m.command === 'good') return answer(JSON.stringify({ ok: true, value: { got: m.args } }));
  if (m.command === 'broken') return Promise.reject(new Error('channel closed'));
  return answer(JSON.stringify({ ok: false, error: 'No such block' }));
};
const window = {
  addEventListener(type, fn, capture) { listeners.push({ type, fn, capture }); },
};
window.top = window;
globalThis.window = window;
new Function(fs.readFileSync(process.argv[2], 'utf8'))();
const out = {};
(async () => {
)JS" << scenario << R"JS(
  out.posted = posted;
  out.requests = requests;
  process.stdout.write(JSON.stringify(out));
})();
)JS";
  // Stderr is merged into the output, so a Node error shows up in the failure message.
  std::string cmd = "node " + (dir / "run.js").string() + " " + (dir / "bridge.js").string() + " 2>&1";
  std::string output;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) output.append(buf, n);
    ::pclose(p);
  }
  fs::remove_all(dir);
  // Output that is not JSON, such as a Node stack trace, fails the test, and the discarded value
  // is returned.
  json parsed = json::parse(output, nullptr, false);
  if (parsed.is_discarded()) ADD_FAILURE() << "node said: " << output;
  return parsed;
}

// std::system returns 0 only when Node ran and exited with status 0.
bool have_node() {
  return std::system("node --version >/dev/null 2>&1") == 0;
}

TEST(BridgeScript, InvokeListenAndEvents) {
  if (!have_node()) GTEST_SKIP() << "node is not installed";
  json out = run_in_node("screen-0", R"JS(
  const b = window.__QUELLMARK__;
  out.label = b.label;
  out.doubleClickMs = b.doubleClickMs;
  out.frozen = Object.isFrozen(b);
  out.keys = Object.keys(b).sort();
  out.good = await b.invoke('good', { day: '2026-12-14' });
  out.noargs = await b.invoke('good');
  try { await b.invoke('bad', {}); } catch (e) { out.rejected = e; out.rejectedType = typeof e; }
  try { await b.invoke('broken', {}); } catch (e) { out.broken = e; }
  const seen = [];
  const off = b.listen('session', (e) => seen.push(e));
  b.listen('card', (e) => seen.push(['card', e.payload]));
  window.__QUELLMARK_DISPATCH__('session', '{"project":"a\u2028b","paused":false}');
  window.__QUELLMARK_DISPATCH__('session', '"); globalThis.hacked = 1; ("');
  window.__QUELLMARK_DISPATCH__('session', 'not json');
  off();
  window.__QUELLMARK_DISPATCH__('session', 'null');
  window.__QUELLMARK_DISPATCH__('card', '{"kind":"end"}');
  out.seen = seen;
  out.hacked = globalThis.hacked === 1;
)JS",
                         640);
  EXPECT_EQ(out["label"], "screen-0");
  // The desktop's double-click time, as the shell read it.
  EXPECT_EQ(out["doubleClickMs"], 640);
  EXPECT_EQ(out["frozen"], true);
  EXPECT_EQ(out["keys"], json({"doubleClickMs", "invoke", "label", "listen"}));
  EXPECT_EQ(out["good"], json({{"got", {{"day", "2026-12-14"}}}}));
  EXPECT_EQ(out["noargs"], json({{"got", json::object()}}));
  // The page gets the error text itself, a plain string, not an Error object.
  EXPECT_EQ(out["rejected"], "No such block");
  EXPECT_EQ(out["rejectedType"], "string");
  EXPECT_EQ(out["broken"], "channel closed");
  // The U+2028 survives, and the quoted text that looks like code arrives as a string payload.
  // 'not json' is dropped, and the 'null' event sent after off() reaches no one.
  EXPECT_EQ(out["seen"], json::parse(R"([{"event":"session","payload":{"project":"a\u2028b","paused":false}},
                                          {"event":"session","payload":"); globalThis.hacked = 1; ("},
                                          ["card",{"kind":"end"}]])"));
  // Dispatched text is parsed as JSON and never evaluated, so hacked stays unset.
  EXPECT_EQ(out["hacked"], false);
  for (const json& m : out["posted"]) EXPECT_EQ(m["key"], "secret-key");
  // Every call is a POST to the page's own origin.
  for (const json& r : out["requests"]) {
    EXPECT_EQ(r["url"], "quellmark://localhost/__call");
    EXPECT_EQ(r["method"], "POST");
  }
}

TEST(BridgeScript, LabelsAreDataNotCode) {
  if (!have_node()) GTEST_SKIP() << "node is not installed";
  // The label mixes a quote, code, U+2028 and "</script>"; it must come back byte for byte and run
  // nothing.
  std::string label = "x\"; globalThis.hacked = 1; \"\xE2\x80\xA8</script>";
  json out =
      run_in_node(label, "  out.label = window.__QUELLMARK__.label; out.hacked = globalThis.hacked === 1;");
  EXPECT_EQ(out["label"], label);
  EXPECT_EQ(out["hacked"], false);
}

// What the native side sends (a reply envelope, an event's payload text) reaches the page's
// callbacks with the members in the order they were written, not sorted.
TEST(BridgeScript, AnswersAndEventsKeepTheirKeyOrder) {
  if (!have_node()) GTEST_SKIP() << "node is not installed";
  const json card =
      json::parse(R"({"kind":"end","project":"Thesis","minutes":50,"target_minutes":null,"note":null})");
  // The envelope text is dumped once more as a JSON string literal, so it can be pasted into the
  // JS source; fixedReply then makes fetch answer with it.
  const std::string literal_reply = safe_dump(json(reply_envelope(true, card)));
  const std::string literal_event = safe_dump(json(safe_dump(card)));
  json out =
      run_in_node("card", "const reply = " + literal_reply + "; const event = " + literal_event + R"JS(;
  fixedReply = reply;
  out.answer = Object.keys(await window.__QUELLMARK__.invoke('card_current'));
  window.__QUELLMARK__.listen('card', (e) => { out.event = Object.keys(e.payload); });
  window.__QUELLMARK_DISPATCH__('card', event);
)JS");
  // The keys are in written order. Sorted, they would read kind, minutes, note, project,
  // target_minutes.
  const json keys = json::parse(R"(["kind","project","minutes","target_minutes","note"])");
  EXPECT_EQ(out["answer"], keys);
  EXPECT_EQ(out["event"], keys);
}

TEST(BridgeScript, DragRegionPressesSendStartDragging) {
  if (!have_node()) GTEST_SKIP() << "node is not installed";
  // There are three presses: a left press on a drag region, a right press on one, and a left press
  // elsewhere. Only the first should post. The setTimeout(0) lets pending posts run before the
  // output is written.
  json out = run_in_node("timer", R"JS(
  const down = listeners.find((l) => l.type === 'mousedown');
  const el = (drag) => ({ hasAttribute: (n) => drag && n === 'data-quellmark-drag-region' });
  down.fn({ button: 0, target: el(true) });
  down.fn({ button: 2, target: el(true) });
  down.fn({ button: 0, target: el(false) });
  await new Promise((r) => setTimeout(r, 0));
  out.capture = down.capture;
)JS");
  // The mousedown listener is registered for the capture phase.
  EXPECT_EQ(out["capture"], true);
  ASSERT_EQ(out["posted"].size(), 1u);
  EXPECT_EQ(out["posted"][0]["command"], "shell:start_dragging");
}

}  // namespace
}  // namespace quellmark
