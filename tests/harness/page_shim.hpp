// The bridge a page gets when the harness serves it: `window.__QUELLMARK__` with the same
// contract as the shell's (label, invoke, listen), carried over HTTP to the harness.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webview/bridge.hpp"

namespace quellmark::harness {

// The shim for window `label`; events from number `since` of that window on are delivered
// (those emitted after the page was served, as a freshly loaded web view would hear them).
inline std::string bridge_shim(std::string_view label, std::size_t since) {
  std::string script = R"JS(<script>(() => {
  if (window.__QUELLMARK__) return;
  const label = @LABEL@;
  const listeners = new Map();
  const toText = (e) => (typeof e === 'string' ? e : (e && e.message) || String(e));
  function invoke(command, args) {
    let body;
    try {
      body = JSON.stringify({ label, command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(toText(e));
    }
    return fetch('/invoke', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body })
      .then((r) => r.json(), (e) => { throw toText(e); })
      .then((answer) => { if (answer.ok) return answer.value; throw answer.error; });
  }
  const source = new EventSource('/events?label=' + encodeURIComponent(label) + '&since=@SINCE@');
  source.onmessage = (message) => {
    let data;
    try { data = JSON.parse(message.data); } catch (e) { return; }
    const set = listeners.get(data.event);
    if (!set) return;
    for (const entry of [...set]) {
      try { entry.callback({ event: data.event, payload: data.payload }); } catch (e) { console.error(e); }
    }
  };
  function listen(event, callback) {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) { set = new Set(); listeners.set(name, set); }
    const entry = { callback };
    set.add(entry);
    return () => { set.delete(entry); };
  }
  Object.defineProperty(window, '__QUELLMARK__', {
    value: Object.freeze({ label, invoke, listen }), writable: false, configurable: false, enumerable: false });
})();</script>)JS";
  auto put = [&](std::string_view key, const std::string& value) {
    script.replace(script.find(key), key.size(), value);
  };
  put("@LABEL@", script_literal(label));
  put("@SINCE@", std::to_string(since));
  return script;
}

// The page with the shim as the first thing in its <head>, before any of its own scripts.
inline std::string with_bridge_shim(const std::string& html, std::string_view label, std::size_t since) {
  const std::string shim = bridge_shim(label, since);
  auto head = html.find("<head>");
  if (head == std::string::npos) return shim + html;
  std::string out = html;
  out.insert(head + 6, shim);
  return out;
}

}  // namespace quellmark::harness
