// The compiled-in application context: package identity, the declared windows, the one
// capability of the application's windows, the updater settings and the embedded page.
// Built once at start-up (`build_context`) and read-only afterwards.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "webview/embedded_files.hpp"
#include "webview/shell.hpp"

namespace quellmark {

// The rights of the page's shell facility commands. App commands are outside it.
struct Capability {
  std::string identifier;             // "app-windows"
  std::vector<std::string> windows;   // label patterns; a trailing "*" matches any rest
  std::vector<std::string> commands;  // the shell facility commands granted ("shell:...")
};

struct UpdaterSettings {
  std::vector<std::string> endpoints;  // the update manifest's address(es)
  std::string pubkey;                  // base64 text of the two-line signature public-key file
  std::string windows_install_mode;    // "passive"; meaningless off Windows
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
  std::string description;
  std::vector<std::string> authors;
  std::vector<WindowSpec> windows;  // the declared windows in creation order
  Capability capability;
  UpdaterSettings updater;
  std::span<const EmbeddedFile> files;  // the page, Brotli-compressed
  std::span<const EmbeddedFile> icons;  // app-config/icons, Brotli-compressed
};

// The executable carries its version among its bytes as this text followed by the version,
// so that the release signer learns from the file itself which version it signs.
inline constexpr std::string_view kVersionMark = "quellmark-version:";

// Reads a capability file of app-config/capabilities ({identifier, windows, permissions}).
Capability parse_capability(std::string_view text);

// The one context of this build.
AppContext build_context();

// The four declared windows `main`, `banner`, `card`, `timer` with their attributes.
std::vector<WindowSpec> declared_windows();

// A cover window for one monitor's logical frame (label "screen-<n>").
WindowSpec cover_window_spec(std::string label, LogicalPosition position, LogicalSize size);

// Whether a label matches a capability window pattern ("main", "screen-*").
bool label_matches(std::string_view pattern, std::string_view label);

// Whether the page of window `label` may send the shell facility command `command`.
bool capability_allows(const Capability& capability, std::string_view label, std::string_view command);

// The URL patterns the opener may open: mailto:, tel:, http:// and https:// addresses.
bool opener_url_allowed(std::string_view url);

// The decoded PNG bytes of one of the app's icons ("32x32.png", "tray.png", ...); empty
// when there is no such icon.
std::vector<std::uint8_t> app_icon_png(const AppContext& context, std::string_view name);

}  // namespace quellmark
