// The bridge a page gets when the harness serves it: `window.__QUELLMARK__` with the same
// contract as the shell's (label, invoke, listen), carried over HTTP to the harness.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "webview/bridge.hpp"

namespace quellmark::harness {

// The shim for window `label`: the shell's own bridge script with an HTTP carrier. Calls are
// POSTed to /invoke; events of that window from number `since` on (those emitted after the page
// was served, as a freshly loaded web view would hear them) arrive over /events.
inline std::string bridge_shim(std::string_view label, std::size_t since) {
  std::string transport = R"JS(  const send = (message) => fetch('/invoke', {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ label, ...message }) })
    .then((response) => response.text(), (e) => { throw toText(e); });
  const source = new EventSource('/events?label=' + encodeURIComponent(label) + '&since=@SINCE@');
  source.onmessage = (message) => {
    let data;
    try { data = JSON.parse(message.data); } catch (e) { return; }
    deliver(data.event, data.payload);
  };)JS";
  transport.replace(transport.find("@SINCE@"), 7, std::to_string(since));
  return "<script>" + bridge_script_with(label, transport) + "</script>";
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
