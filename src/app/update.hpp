// The update check: once per launch, in the background, the application asks the update
// manifest for a newer version, downloads it, checks its signature and replaces its own
// executable; with no focus session running or starting it then restarts into it.
//
// The manifest (JSON, at the build's endpoint):
//   {"version": "0.4.0",
//    "platforms": {"linux-x86_64": {"url": "https://.../quellmark",
//                                   "signature": "<Base64 of the .minisig file>"}}}
// Other members are ignored. The package is the executable itself. The manifest is not
// signed, so the version it names counts only when the signature's trusted comment (which
// the signature covers) names the same one, as a "version:0.4.0" field: an old package,
// signed for real, cannot come back as a newer version. Every failure is silent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/minisign.hpp"
#include "base/result.hpp"

namespace quellmark {

struct App;
class Http;
class SingleInstance;
struct UpdaterSettings;  // webview/context.hpp

// A semantic version: MAJOR.MINOR.PATCH, an optional "-" pre-release and "+" build part.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // the pre-release identifiers
};
std::optional<Version> parse_version(std::string_view text);
// Precedence: -1, 0 or 1 (the build part does not count).
int compare_versions(const Version& a, const Version& b);

struct UpdateLimits {
  std::size_t manifest_bytes = 64 * 1024;
  std::size_t package_bytes = 256 * 1024 * 1024;
  std::chrono::milliseconds manifest_time{30'000};
  std::chrono::milliseconds package_time{600'000};
};

// What this build looks for: the manifest, the key every package must be signed with, the
// running version and the file that a new version replaces.
struct Updater {
  std::string endpoint;
  minisign::PublicKey key;
  Version current;
  std::filesystem::path install_path;
  UpdateLimits limits;
};

// A newer version named by the manifest.
struct Update {
  std::string version;
  std::string url;
  std::string signature;  // the .minisig file's text
};

// The version that a trusted comment names: its one "version:" field (fields are separated
// by tabs or spaces). None when it names none, or more than one.
std::optional<std::string> signed_version(std::string_view trusted_comment);
// The field that names `version` in a trusted comment.
std::string version_field(std::string_view version);

// The manifest's key for this machine: "linux-x86_64", "linux-aarch64" ...
std::string update_platform();

// Fails without an endpoint, with an endpoint that is not https, a key that does not read,
// or no executable to replace.
Result<Updater> build_updater(const UpdaterSettings& settings, std::string_view current_version,
                              const std::filesystem::path& install_path, UpdateLimits limits = {});
// One request for the manifest: a newer version, none, or an error.
Result<std::optional<Update>> check_update(const Updater& updater, Http& http);
// Refuses, before the package is fetched, a signature that does not read or is not signed
// for the version the update names. Then downloads the package (https only, capped) into a
// temporary file beside the executable, hashing it on the way, and renames it over the
// executable (keeping its permission bits) only once its signature holds.
Status download_and_install(const Updater& updater, Http& http, const Update& update);

// The whole task with the given settings: check, install, then restart through the exit
// path unless a session runs or is starting.
void run_update_check(App& app, const UpdaterSettings& settings, std::string_view current_version,
                      const std::filesystem::path& install_path, UpdateLimits limits = {});
// Removes the temporary files that an update killed in the middle of its download or
// replace left beside `install_path`.
void remove_update_leftovers(const std::filesystem::path& install_path);

// The start-up step: the build's own settings, version and executable (no run-time setting
// can change the endpoint or the key).
void check_for_update(App& app);

// This program's file as the system names it now; resolve it at start-up, before an update
// can rename another file over it.
std::filesystem::path own_executable();

// After the shell's loop ended: when it was asked to restart, lets go of the single
// instance and replaces this process by `program` with `args` (args[0] included). Returns
// only when no restart was asked; ends the process when the new program cannot start.
void restart_if_requested(bool requested, std::unique_ptr<SingleInstance>& instance,
                          const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace quellmark
