/*
 * Builds the tray icon's menu from the session status and today's blocks, creates the icon during
 * start-up, later refreshes its menu, title and tooltip, and turns a chosen entry's id back into
 * an action. Menu ids carry their meaning as text, "block:" plus a block id or "kind:" plus a
 * word, which on_tray_menu strips and matches.
 */
#include "app/tray.hpp"

#include "app/app.hpp"
#include "app/card.hpp"
#include "app/run.hpp"
#include "config/config_file.hpp"
#include "config/session_log.hpp"
#include "focus/session.hpp"
#include "focus/session_commands.hpp"
#include "plan/blocks.hpp"
#include "webview/shell.hpp"

namespace quellmark {

namespace {

constexpr unsigned char kTrayIcon[] = {
#include "app/tray_icon.inc"
};

// A middle dot with a space on each side, joining the parts of the status line, block entries and
// tooltips.
constexpr const char* kDot = " \u00b7 ";

MenuItem item(std::string id, std::string label, bool enabled) {
  return MenuItem::item(std::move(id), std::move(label), enabled);
}

MenuItem separator() {
  return MenuItem::sep();
}

}  // namespace

std::vector<MenuItem> tray_menu_items(const std::optional<SessionStatus>& status,
                                      const std::vector<Block>& today) {
  std::vector<MenuItem> menu;
  // The menu's shape depends on whether a session runs: its controls appear only then, and the
  // entries that start a session are disabled while one runs.
  const bool running = status.has_value();
  if (running) {
    menu.push_back(item(
        "noop",
        status->project + kDot + mode_label(status->mode) + kDot + (status->paused ? "paused" : "in session"),
        false));
    menu.push_back(item("pause", status->paused ? "Resume" : "Pause", true));
    // Disabled while paused, since an allowance on a paused session has nothing to let through.
    menu.push_back(item("allow", "Allow 10 minutes\u2026", !status->paused));
    menu.push_back(item("end", "End session\u2026", true));
    menu.push_back(separator());
  }
  for (const Block& b : today) {
    if (b.kind == BlockKind::offline) continue;
    // A block named Write at 09:00 for 50 minutes reads "Write · 09:00 · 50 min", with the id
    // "block:" followed by the block's id.
    menu.push_back(
        item("block:" + b.id, b.name + kDot + b.start + kDot + std::to_string(b.minutes) + " min", !running));
  }
  // Its three children stay enabled, so the disabled parent is what keeps them out of reach during
  // a session.
  MenuItem kinds = item("kinds", "Start now", !running);
  for (const char* word : {"Building", "Planning", "Studying"}) {
    kinds.submenu.push_back(item(std::string("kind:") + word, word, true));
  }
  menu.push_back(std::move(kinds));
  menu.push_back(separator());
  menu.push_back(item("open", "Open Quellmark", true));
  menu.push_back(item("quit", "Quit Quellmark", true));
  return menu;
}

std::vector<MenuItem> build_tray_menu(App& app) {
  // The configuration is read from disk on every build, so each refresh shows the blocks as they
  // stand now.
  const Config config = load_config();
  return tray_menu_items(status_snapshot(app), blocks_for_day(config.blocks, local_today(app.clock)));
}

std::span<const unsigned char> tray_icon_png() {
  return kTrayIcon;
}

Status create_tray_icon(App& app) {
  TraySpec tray;
  tray.id = "main";
  const auto png = tray_icon_png();
  tray.icon_png.assign(png.begin(), png.end());
  tray.icon_as_template = true;
  tray.tooltip = "Quellmark";
  tray.menu = build_tray_menu(app);
  return app.shell.create_tray(tray);
}

void refresh_tray(App& app) {
  Shell& shell = app.shell;
  // Before create_tray_icon has succeeded there is no icon to change, and this returns quietly.
  if (!shell.has_tray()) return;
  shell.set_tray_menu(build_tray_menu(app));
  const auto status = status_snapshot(app);
  shell.set_tray_tooltip(status ? std::string("Quellmark") + kDot + status->project + kDot +
                                      mode_label(status->mode)
                                : std::string("Quellmark"));
}

void apply_tray_text(App& app, const std::optional<std::string>& text) {
  Shell& shell = app.shell;
  if (!shell.has_tray()) return;
  shell.set_tray_title(text);
  shell.set_tray_tooltip(text ? std::string("Quellmark") + kDot + *text : std::string("Quellmark"));
}

void on_tray_menu(App& app, std::string_view id) {
  if (id == "allow") {
    session_request_allow(app);
  } else if (id == "end") {
    request_end_card(app);
  } else if (id == "pause") {
    const auto status = status_snapshot(app);
    // With no session running, the toggle falls back to pausing.
    set_paused(app, status ? !status->paused : true);
  } else if (id == "open") {
    show_main_window(app);
  } else if (id == "quit") {
    // The exit request's hook ends a running session before the loop stops.
    app.shell.request_exit(0);
  } else if (id.starts_with("block:")) {
    (void)start_block(app, id.substr(6));
  } else if (id.starts_with("kind:")) {
    // After the five characters of "kind:" are dropped, the rest must equal a mode's label
    // exactly; a word that matches no label starts nothing, and the start's result is discarded.
    for (Mode mode : {Mode::building, Mode::planning, Mode::studying})
      if (id.substr(5) == mode_label(mode)) (void)start_kind_session(app, mode);
  }
  // "noop", "kinds" and any other id do nothing.
}

}  // namespace quellmark
