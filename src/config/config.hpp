// The user's settings: the `Config` record with every sub-record and enumeration, their
// values for missing keys, and how each is read from and written to JSON.
//
// Member defaults are the values for a MISSING KEY (so `Config{}` is what the text "{}"
// reads as, with `start_prompts` true). `default_config()` is the configuration that stands
// in for a missing or unreadable config.json: the same, but with `start_prompts` false.
//
// Reading: `json::read<Config>(tree)` / `json::read_text<Config>(text)` with the record
// rules of json.hpp (repeated field fails, unknown keys ignored, enumerations by word).
// Writing: `json::to_text(config, json::Style::pretty)` for config.json, compact for the
// page; every key is written, in the order the members are declared below.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace quellmark {

// ---------------------------------------------------------------------------------------
// Enumerations (written as their lower-case words, in this declared order)

// The mode of a session, a project, a log entry and the command arguments.
enum class Mode : std::uint8_t { building, planning, studying };
// The kind of a block only; never merged with Mode.
enum class BlockKind : std::uint8_t { studying, building, planning, offline };
// How the distraction watch speaks up. The word "unfiltered" reads as `blunt`.
enum class Tone : std::uint8_t { gentle, straight, blunt };
// The category of a site or application; `fine` means no distraction.
enum class Category : std::uint8_t { streaming, social, games, gambling, shopping, news, music, adult, fine };
// How the user takes notes.
enum class NotesMethod : std::uint8_t { typed, ipad, paper, voice };
// What the other monitors show during a session.
enum class OtherScreens : std::uint8_t { leave, blank, timer };

}  // namespace quellmark

namespace quellmark::json {

template <>
struct EnumWords<Mode> {
  static constexpr std::string_view names[] = {"building", "planning", "studying"};
  static constexpr Mode values[] = {Mode::building, Mode::planning, Mode::studying};
};
template <>
struct EnumWords<BlockKind> {
  static constexpr std::string_view names[] = {"studying", "building", "planning", "offline"};
  static constexpr BlockKind values[] = {BlockKind::studying, BlockKind::building, BlockKind::planning,
                                         BlockKind::offline};
};
template <>
struct EnumWords<Tone> {
  static constexpr std::string_view names[] = {"gentle", "straight", "blunt", "unfiltered"};
  static constexpr Tone values[] = {Tone::gentle, Tone::straight, Tone::blunt, Tone::blunt};
};
template <>
struct EnumWords<Category> {
  static constexpr std::string_view names[] = {"streaming", "social", "games", "gambling", "shopping",
                                               "news",      "music",  "adult", "fine"};
  static constexpr Category values[] = {Category::streaming, Category::social,   Category::games,
                                        Category::gambling,  Category::shopping, Category::news,
                                        Category::music,     Category::adult,    Category::fine};
};
template <>
struct EnumWords<NotesMethod> {
  static constexpr std::string_view names[] = {"typed", "ipad", "paper", "voice"};
  static constexpr NotesMethod values[] = {NotesMethod::typed, NotesMethod::ipad, NotesMethod::paper,
                                           NotesMethod::voice};
};
template <>
struct EnumWords<OtherScreens> {
  static constexpr std::string_view names[] = {"leave", "blank", "timer"};
  static constexpr OtherScreens values[] = {OtherScreens::leave, OtherScreens::blank, OtherScreens::timer};
};

}  // namespace quellmark::json

namespace quellmark {

// A block's kind from a project's mode (no mode: building).
BlockKind kind_of_mode(std::optional<Mode> mode);
// A block's session mode from its kind, name for name (offline: none).
std::optional<Mode> mode_of_kind(BlockKind kind);

// ---------------------------------------------------------------------------------------
// Records (keys in written order; member initializers are the values for a missing key)

// One application. `name` and `key` are required; a running application matches when one
// of its identity names equals `name` or `key`, ASCII letters without regard to case.
struct AppRef {
  std::string name;
  std::string key;
  std::string path;  // the bundle's location, empty when none was recorded

  friend bool operator==(const AppRef&, const AppRef&) = default;
};

// The applications of each role. Each role reads from null (none), one AppRef object, or
// an array of them ("data did not match any variant of untagged enum Either" otherwise)
// and is always written as an array.
struct Roles {
  std::vector<AppRef> editor;
  std::vector<AppRef> browser;
  std::vector<AppRef> notes;
  std::vector<AppRef> reader;
  std::vector<AppRef> ai;

  friend bool operator==(const Roles&, const Roles&) = default;
};

// The user's desk. `roles` is required when a `desk` object is present.
struct Desk {
  Roles roles;
  NotesMethod notes_method = NotesMethod::typed;
  std::vector<AppRef> always_allowed;

  friend bool operator==(const Desk&, const Desk&) = default;
};

// A project. `name` is required.
struct Project {
  std::string name;
  std::string folder;
  std::vector<std::string> keywords;
  std::string url;
  std::optional<Mode> mode;
  std::optional<std::uint32_t> daily_minutes;
  std::optional<std::string> resume_note;

  friend bool operator==(const Project&, const Project&) = default;
};

// The categories that count as distraction when the key is missing: all but music and fine.
std::vector<Category> default_categories();

// The distraction watch. Every key optional; `{}` reads as `watch_default()`.
struct Watch {
  bool enabled = false;
  std::vector<Category> categories = default_categories();
  std::uint32_t every_minutes = 15;
  Tone tone = Tone::straight;
  std::map<std::string, Category, std::less<>> sites;  // host -> category, byte order

  friend bool operator==(const Watch&, const Watch&) = default;
};

Watch watch_default();

// What a session does to the screens. Every key optional.
struct Screens {
  bool floating_timer = true;
  OtherScreens others = OtherScreens::timer;
  bool hide_dock = true;

  friend bool operator==(const Screens&, const Screens&) = default;
};

// One block of the day plan. `id`, `name`, `kind`, `start` and `minutes` are required.
struct Block {
  std::string id;
  std::string name;
  BlockKind kind = BlockKind::building;
  std::string start;  // "09:00"
  std::uint32_t minutes = 0;
  std::vector<std::uint8_t> days;   // weekdays, 0 = Monday .. 6 = Sunday
  std::optional<std::string> date;  // the one day key of a block that does not recur
  bool nudge = false;
  std::vector<std::string> skip;  // day keys on which the block does not apply
  std::string folder;
  std::string url;
  std::vector<std::string> keywords;

  friend bool operator==(const Block&, const Block&) = default;
};

// Day key ("2025-01-31") -> ids of the blocks ticked off that day, byte order.
using DoneMap = std::map<std::string, std::vector<std::string>, std::less<>>;

// The whole configuration.
struct Config {
  Desk desk;
  std::vector<Project> projects;
  bool arrange_windows = false;
  bool onboarded = false;
  Watch watch;
  Screens screens;
  bool start_prompts = true;
  std::vector<Block> blocks;
  bool blocks_seeded = false;
  DoneMap done;

  friend bool operator==(const Config&, const Config&) = default;
};

// The configuration used when config.json is missing or unreadable (start prompts off).
Config default_config();

// ---------------------------------------------------------------------------------------
// JSON forms (found by argument-dependent lookup from json::read / json::to_text)

// Each record's field table, read member by member from a text (json_stream.hpp).
json::Record json_record(AppRef& out);
json::Record json_record(Roles& out);
json::Record json_record(Desk& out);
json::Record json_record(Project& out);
json::Record json_record(Watch& out);
json::Record json_record(Screens& out);
json::Record json_record(Block& out);
json::Record json_record(Config& out);

Status read_value(const json::Value& v, AppRef& out);
Status read_value(const json::Value& v, Roles& out);
Status read_value(const json::Value& v, Desk& out);
Status read_value(const json::Value& v, Project& out);
Status read_value(const json::Value& v, Watch& out);
Status read_value(const json::Value& v, Screens& out);
Status read_value(const json::Value& v, Block& out);
Status read_value(const json::Value& v, Config& out);

// A role value: null, one AppRef object, or an array of AppRef.
Status read_role(const json::Value& v, std::vector<AppRef>& out);

void write_value(json::Writer& w, const AppRef& v);
void write_value(json::Writer& w, const Roles& v);
void write_value(json::Writer& w, const Desk& v);
void write_value(json::Writer& w, const Project& v);
void write_value(json::Writer& w, const Watch& v);
void write_value(json::Writer& w, const Screens& v);
void write_value(json::Writer& w, const Block& v);
void write_value(json::Writer& w, const Config& v);

// Field writers shared with other records (each writes its key and value into the open
// object of `w`).
void opt_mode_field_json(json::Writer& w, std::optional<Mode> mode);          // "mode":null too
void kind_field_json(json::Writer& w, std::string_view key, BlockKind kind);  // key given by caller
void tone_field_json(json::Writer& w, Tone tone);                             // "tone":"blunt"

// config.json's text (pretty) and the page's form (compact).
std::string config_file_text(const Config& config);
std::string config_page_json(const Config& config);

}  // namespace quellmark

namespace quellmark {
// The written word of an enumeration value ("building"), and back (aliases included).
using json::from_word;
using json::word;
}  // namespace quellmark
