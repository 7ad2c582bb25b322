/*
 * Gives every configuration record its JSON reading and writing. Reading goes through a field
 * table per record (json_record) that read_value hands to json::read_record; writing emits each
 * member with write_field in declared order, and config_file_text and config_page_json differ only
 * in style. The remaining functions map between a project's Mode and a block's BlockKind and
 * supply the defaults for missing keys and for a missing file.
 */
#include "config/config.hpp"

#include <nlohmann/json.hpp>

namespace quellmark {

using json::field;
using json::field_with;
using json::required_field;
using json::Value;
using json::write_field;
using json::Writer;

// No mode, or a value outside the enumerators, gives building; each Mode maps to the BlockKind of
// the same name, so mode_of_kind(kind_of_mode(m)) returns m.
BlockKind kind_of_mode(std::optional<Mode> mode) {
  if (!mode) return BlockKind::building;
  switch (*mode) {
    case Mode::building:
      return BlockKind::building;
    case Mode::planning:
      return BlockKind::planning;
    case Mode::studying:
      return BlockKind::studying;
  }
  return BlockKind::building;
}

std::optional<Mode> mode_of_kind(BlockKind kind) {
  switch (kind) {
    case BlockKind::building:
      return Mode::building;
    case BlockKind::planning:
      return Mode::planning;
    case BlockKind::studying:
      return Mode::studying;
    // offline has no session mode, so the result is nullopt rather than a fallback.
    case BlockKind::offline:
      return std::nullopt;
  }
  return std::nullopt;
}

std::vector<Category> default_categories() {
  // Every Category except music and fine, in declaration order; Watch::categories starts as this
  // list.
  return {Category::streaming, Category::social, Category::games, Category::gambling,
          Category::shopping,  Category::news,   Category::adult};
}

Watch watch_default() {
  return Watch{};
}

Config default_config() {
  // Differs from Config{} only here, which is what separates a missing file from the text "{}".
  Config c;
  c.start_prompts = false;
  return c;
}

// ---------------------------------------------------------------------------------------
// Reading

json::Record json_record(AppRef& out) {
  // name and key fail the read when absent; path keeps its empty default.
  return {"AppRef",
          {required_field("name", out.name), required_field("key", out.key), field("path", out.path)}};
}
Status read_value(const Value& v, AppRef& out) {
  return json::read_record(v, json_record(out));
}

Status read_role(const Value& v, std::vector<AppRef>& out) {
  static constexpr const char* either = "data did not match any variant of untagged enum Either";
  // null empties the role and succeeds.
  if (v.is_null()) {
    out.clear();
    return {};
  }
  // One application first, in either of its forms (an object, or the array of its values),
  // then a list of them: ["Code","com.code","/Applications/Code.app"] is one application.
  if (AppRef one; read_value(v, one)) {
    // out changes only on success; a failed attempt leaves it as it was, since each try reads into
    // its own local.
    out = {std::move(one)};
    return {};
  }
  // The type check keeps an object that failed as an AppRef from being retried as a list, so it
  // falls through to the error.
  if (std::vector<AppRef> list; v.type == json::Type::array && json::read_value(v, list)) {
    out = std::move(list);
    return {};
  }
  return Error{either};
}

json::Record json_record(Roles& out) {
  // Every role uses read_role instead of the plain vector reader, so each accepts null, one AppRef
  // or an array.
  return {"Roles",
          {field_with("editor", out.editor, read_role), field_with("browser", out.browser, read_role),
           field_with("notes", out.notes, read_role), field_with("reader", out.reader, read_role),
           field_with("ai", out.ai, read_role)}};
}
Status read_value(const Value& v, Roles& out) {
  return json::read_record(v, json_record(out));
}

json::Record json_record(Desk& out) {
  // roles must be present whenever a desk object is; the other two keep their defaults.
  return {"Desk",
          {required_field("roles", out.roles), field("notes_method", out.notes_method),
           field("always_allowed", out.always_allowed)}};
}
Status read_value(const Value& v, Desk& out) {
  return json::read_record(v, json_record(out));
}

json::Record json_record(Project& out) {
  // Only name is required; mode, daily_minutes and resume_note stay nullopt when their keys are
  // missing.
  return {"Project",
          {required_field("name", out.name), field("folder", out.folder), field("keywords", out.keywords),
           field("url", out.url), field("mode", out.mode), field("daily_minutes", out.daily_minutes),
           field("resume_note", out.resume_note)}};
}
Status read_value(const Value& v, Project& out) {
  return json::read_record(v, json_record(out));
}

json::Record json_record(Watch& out) {
  // Every key optional, so {} reads as Watch{}, the same as watch_default().
  return {"Watch",
          {field("enabled", out.enabled), field("categories", out.categories),
           field("every_minutes", out.every_minutes), field("tone", out.tone), field("sites", out.sites)}};
}
Status read_value(const Value& v, Watch& out) {
  return json::read_record(v, json_record(out));
}

json::Record json_record(Screens& out) {
  return {"Screens",
          {field("floating_timer", out.floating_timer), field("others", out.others),
           field("hide_dock", out.hide_dock)}};
}
Status read_value(const Value& v, Screens& out) {
  return json::read_record(v, json_record(out));
}

json::Record json_record(Block& out) {
  // The first five fields are required; the rest keep their member defaults when missing.
  return {
      "Block",
      {required_field("id", out.id), required_field("name", out.name), required_field("kind", out.kind),
       required_field("start", out.start), required_field("minutes", out.minutes), field("days", out.days),
       field("date", out.date), field("nudge", out.nudge), field("skip", out.skip),
       field("folder", out.folder), field("url", out.url), field("keywords", out.keywords)}};
}
Status read_value(const Value& v, Block& out) {
  return json::read_record(v, json_record(out));
}

json::Record json_record(Config& out) {
  // No required field, so the text "{}" reads as Config{} with start_prompts true.
  return {
      "Config",
      {field("desk", out.desk), field("projects", out.projects),
       field("arrange_windows", out.arrange_windows), field("onboarded", out.onboarded),
       field("watch", out.watch), field("screens", out.screens), field("start_prompts", out.start_prompts),
       field("blocks", out.blocks), field("blocks_seeded", out.blocks_seeded), field("done", out.done)}};
}
Status read_value(const Value& v, Config& out) {
  return json::read_record(v, json_record(out));
}

// ---------------------------------------------------------------------------------------
// Writing

void write_value(Writer& w, const AppRef& v) {
  // Keys use the same names as json_record so the written text reads back to an equal record.
  w.begin_object();
  write_field(w, "name", v.name);
  write_field(w, "key", v.key);
  write_field(w, "path", v.path);
  w.end_object();
}

void write_value(Writer& w, const Roles& v) {
  w.begin_object();
  // Roles are written as arrays whatever form they were read from, so a single-object role comes
  // back as a one-element array.
  write_field(w, "editor", v.editor);
  write_field(w, "browser", v.browser);
  write_field(w, "notes", v.notes);
  write_field(w, "reader", v.reader);
  write_field(w, "ai", v.ai);
  w.end_object();
}

void write_value(Writer& w, const Desk& v) {
  w.begin_object();
  write_field(w, "roles", v.roles);
  write_field(w, "notes_method", v.notes_method);
  write_field(w, "always_allowed", v.always_allowed);
  w.end_object();
}

void write_value(Writer& w, const Project& v) {
  w.begin_object();
  write_field(w, "name", v.name);
  write_field(w, "folder", v.folder);
  write_field(w, "keywords", v.keywords);
  write_field(w, "url", v.url);
  // Goes through the shared field writer, so the key and its form match other records that carry a
  // mode.
  opt_mode_field_json(w, v.mode);
  write_field(w, "daily_minutes", v.daily_minutes);
  write_field(w, "resume_note", v.resume_note);
  w.end_object();
}

void write_value(Writer& w, const Watch& v) {
  w.begin_object();
  write_field(w, "enabled", v.enabled);
  write_field(w, "categories", v.categories);
  write_field(w, "every_minutes", v.every_minutes);
  tone_field_json(w, v.tone);
  write_field(w, "sites", v.sites);
  w.end_object();
}

void write_value(Writer& w, const Screens& v) {
  w.begin_object();
  write_field(w, "floating_timer", v.floating_timer);
  write_field(w, "others", v.others);
  write_field(w, "hide_dock", v.hide_dock);
  w.end_object();
}

void write_value(Writer& w, const Block& v) {
  w.begin_object();
  write_field(w, "id", v.id);
  write_field(w, "name", v.name);
  // The key is passed in, so other records can write a BlockKind under a name of their own.
  kind_field_json(w, "kind", v.kind);
  write_field(w, "start", v.start);
  write_field(w, "minutes", v.minutes);
  write_field(w, "days", v.days);
  write_field(w, "date", v.date);
  write_field(w, "nudge", v.nudge);
  write_field(w, "skip", v.skip);
  write_field(w, "folder", v.folder);
  write_field(w, "url", v.url);
  write_field(w, "keywords", v.keywords);
  w.end_object();
}

void write_value(Writer& w, const Config& v) {
  w.begin_object();
  // This order is the key order of config.json; it follows the member declarations.
  write_field(w, "desk", v.desk);
  write_field(w, "projects", v.projects);
  write_field(w, "arrange_windows", v.arrange_windows);
  write_field(w, "onboarded", v.onboarded);
  write_field(w, "watch", v.watch);
  write_field(w, "screens", v.screens);
  write_field(w, "start_prompts", v.start_prompts);
  write_field(w, "blocks", v.blocks);
  write_field(w, "blocks_seeded", v.blocks_seeded);
  write_field(w, "done", v.done);
  w.end_object();
}

// Each field writer wraps write_field with its key, so every record that uses one writes the same
// key and word.
void opt_mode_field_json(Writer& w, std::optional<Mode> mode) {
  write_field(w, "mode", mode);
}
void kind_field_json(Writer& w, std::string_view key, BlockKind kind) {
  write_field(w, key, kind);
}
void tone_field_json(Writer& w, Tone tone) {
  write_field(w, "tone", tone);
}

std::string config_file_text(const Config& config) {
  // Pretty for the file a person may open; compact below for the page.
  return json::to_text(config, json::Style::pretty);
}
std::string config_page_json(const Config& config) {
  return json::to_text(config, json::Style::compact);
}

}  // namespace quellmark
