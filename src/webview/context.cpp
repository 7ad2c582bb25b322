/*
 * Builds the one compiled-in application context from build-configuration values and holds the
 * checks the page bridge relies on. build_context gathers identity, the four declared windows, the
 * capability parsed from the embedded JSON, the updater settings and the embedded file tables.
 * capability_allows tries each window pattern through label_matches and then looks for the command
 * among the grants. opener_url_allowed filters addresses by scheme, and app_icon_png reads one
 * icon out of the context's icon table.
 */
#include "webview/context.hpp"

#include <algorithm>

#include "quellmark_build_config.hpp"
#include "webview/bridge.hpp"

namespace quellmark {

namespace {

// The version among the executable's own bytes, where the release signer reads it. Kept by
// the linker although nothing refers to it (the executable's link drops unused data).
[[gnu::used, gnu::retain]] constexpr char kMarkedVersion[] = "quellmark-version:" QUELLMARK_VERSION;
// Ties the marked text to kVersionMark at compile time, so the prefix the signer searches for and
// the bytes in the executable cannot drift apart.
static_assert(std::string_view(kMarkedVersion).starts_with(kVersionMark));

}  // namespace

std::vector<WindowSpec> declared_windows() {
  std::vector<WindowSpec> windows;

  WindowSpec main;
  main.label = "main";
  main.size = {880, 620};
  main.min_size = LogicalSize{640, 480};
  main.centred = true;
  main.resizable = true;
  main.focus = true;
  main.accept_first_mouse = true;
  windows.push_back(main);

  WindowSpec banner;
  banner.label = "banner";
  banner.size = {640, 64};
  banner.resizable = false;
  banner.focus = false;
  banner.transparent = true;
  banner.decorations = false;
  banner.shadow = false;
  banner.always_on_top = true;
  banner.all_workspaces = true;
  banner.skip_taskbar = true;
  banner.accept_first_mouse = false;
  windows.push_back(banner);

  // card starts as a copy of banner, so it stays transparent, undecorated, shadowless, always on
  // top, on all workspaces and off the taskbar; only size, centring, focus and first-mouse differ.
  WindowSpec card = banner;
  card.label = "card";
  card.size = {520, 340};
  card.centred = true;
  card.focus = true;
  card.accept_first_mouse = true;
  windows.push_back(card);

  // timer also inherits every banner attribute, including no focus and no centring, so a change to
  // banner changes card and timer too.
  WindowSpec timer = banner;
  timer.label = "timer";
  timer.size = {236, 64};
  timer.accept_first_mouse = true;
  windows.push_back(timer);

  return windows;
}

WindowSpec cover_window_spec(std::string label, LogicalPosition position, LogicalSize size) {
  WindowSpec cover;
  cover.label = std::move(label);
  cover.position = position;
  cover.size = size;
  cover.resizable = false;
  cover.decorations = false;
  cover.always_on_top = true;
  cover.focus = false;
  cover.visible = true;
  return cover;
}

Capability parse_capability(std::string_view text) {
  // A capability that does not read grants nothing: the page's shell calls then all fail,
  // which the tests of the built-in configuration catch.
  Capability capability;
  // Parsing without exceptions turns malformed text into a discarded value, so bad input yields an
  // empty capability rather than a throw.
  nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return capability;
  // A missing key or a non-array value gives an empty list, and non-string entries are skipped:
  // ["main", 3, "screen-*"] yields two patterns.
  auto strings = [&](const char* key) {
    std::vector<std::string> out;
    auto it = parsed.find(key);
    if (it == parsed.end() || !it->is_array()) return out;
    for (const auto& v : *it) {
      if (v.is_string()) out.push_back(v.get<std::string>());
    }
    return out;
  };
  if (auto it = parsed.find("identifier"); it != parsed.end() && it->is_string()) {
    capability.identifier = it->get<std::string>();
  }
  capability.windows = strings("windows");
  // The file's "permissions" array becomes the command list that capability_allows searches by
  // exact text.
  capability.commands = strings("permissions");
  return capability;
}

AppContext build_context() {
  AppContext context;
  context.product_name = QUELLMARK_PRODUCT_NAME;
  context.version = QUELLMARK_VERSION;
  context.identifier = QUELLMARK_IDENTIFIER;
  context.package_name = QUELLMARK_PACKAGE_NAME;
  context.description = QUELLMARK_DESCRIPTION;
  context.authors = {QUELLMARK_AUTHOR};
  context.windows = declared_windows();
  context.capability = parse_capability(kQuellmarkCapabilityJson);
  std::string endpoint = QUELLMARK_UPDATE_ENDPOINT;
  // An empty endpoint setting leaves the list empty instead of holding one empty address.
  if (!endpoint.empty()) context.updater.endpoints.push_back(endpoint);
  context.updater.pubkey = QUELLMARK_UPDATE_PUBKEY;
  context.updater.windows_install_mode = "passive";
  context.files = embedded_web_files();
  context.icons = embedded_icon_files();
  return context;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Only a trailing star is special: "screen-*" matches "screen-0" and also "screen-", and "*"
  // alone matches every label; a star anywhere else is compared literally.
  if (pattern.ends_with('*')) return label.starts_with(pattern.substr(0, pattern.size() - 1));
  return pattern == label;
}

// Both tests must pass: the label must match some pattern and the command must equal a granted
// name exactly.
bool capability_allows(const Capability& capability, std::string_view label, std::string_view command) {
  bool window_ok = std::any_of(capability.windows.begin(), capability.windows.end(),
                               [&](const std::string& pattern) { return label_matches(pattern, label); });
  if (!window_ok) return false;
  return std::find(capability.commands.begin(), capability.commands.end(), command) !=
         capability.commands.end();
}

bool opener_url_allowed(std::string_view url) {
  auto has_prefix = [&](std::string_view prefix) {
    if (url.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), url.begin(),
                      [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b); });
  };
  return has_prefix("mailto:") || has_prefix("tel:") || has_prefix("http://") || has_prefix("https://");
}

std::vector<std::uint8_t> app_icon_png(const AppContext& context, std::string_view name) {
  // Icons are looked up as "/<name>" in the icon table; an unknown name or bytes that fail to
  // decompress both give an empty vector.
  auto asset = find_asset(context.icons, "/" + std::string(name));
  if (!asset) return {};
  return std::move(asset->bytes);
}

}  // namespace quellmark
