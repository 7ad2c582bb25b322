// config.json: reading (with the first seeding of the day plan), writing, and the one
// process-wide lock that serializes every read-change-write of the file.
//
// There is no cached copy: every user calls load_config() and gets the file's content
// anew. Every writer that changes part of the record must go through update_config(),
// which holds the lock from the load to the rename, so that two writers never lose each
// other's change; a writer that has the whole record calls write_config() (the page's
// record, which may be older than the file, goes through save_page_config()). Neither may
// be called while holding another lock, and nothing should be emitted or posted from
// inside an update_config() change function.
#pragma once

#include <functional>

#include "base/result.hpp"
#include "config/config.hpp"

namespace quellmark {

// The configuration in config.json. Never fails: a missing, unreadable or invalid file
// gives default_config() (start prompts off), silently, and leaves the file alone. When
// the record has projects, no blocks and was never seeded, one block per project is
// seeded into the returned value (not into the file) and `blocks_seeded` is set.
Config load_config();

// The record in config.json as it reads, without the defaults fallback or seeding: the
// error says why the file does not read (missing file included).
Result<Config> read_config_file();

// Adds the day plan seeded from the projects when the rule above says so. Returns whether
// it seeded.
bool seed_blocks(Config& config);

// The id of a block seeded from a project name: "p-" and the slug of the name (lower-cased,
// every character neither alphabetic nor numeric replaced by "-"; nothing merged or trimmed).
std::string seeded_block_id(std::string_view project_name);

// Writes the whole record to config.json atomically under the configuration lock, creating
// the data folder first. A config.json that exists but does not read is kept aside as
// config.json.bad before it is replaced. Gives the OS's error text on failure, in which case
// config.json is unchanged.
Status write_config(const Config& config);

// One read-change-write cycle under the configuration lock: loads the record (as
// load_config does, seeding included), calls `change` on it, and writes it back when
// `change` returns true. Returns the write's error text, or success (also when nothing was
// written).
Status update_config(const std::function<bool(Config&)>& change);

}  // namespace quellmark
