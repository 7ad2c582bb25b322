/*
 * Looks for a newer release at a manifest endpoint, installs it over the running executable and
 * restarts into it. build_updater checks the settings; check_update fetches the manifest and
 * compares semantic versions. download_and_install binds the minisign signature to the manifest's
 * version before fetching, then streams the package into a replacement file while hashing it, and
 * commits only once the digest verifies. run_update_check chains these steps, stops silently at
 * any failure, and restarts only when no session is running or starting.
 */
#include "app/update.hpp"

#include <linux/close_range.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/base64.hpp"
#include "base/files.hpp"
#include "base/json_nesting.hpp"
#include "focus/state.hpp"
#include "platform/http.hpp"
#include "webview/context.hpp"
#include "webview/shell.hpp"
#include "webview/single_instance.hpp"

namespace quellmark {

namespace {

bool is_https(std::string_view url) {
  return url.size() > 8 && url.substr(0, 8) == "https://";
}

std::optional<std::uint64_t> numeric(std::string_view s) {
  // Leading zeros are refused: "0" passes and "07" does not. A value past 64 bits makes from_chars
  // fail, which also gives nullopt.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'))
      return false;
  return true;
}

// Always returns at least one piece and keeps empty ones: "a..b" gives "a", "", "b", and
// identifier_chars then rejects the empty piece.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The signature of an update, read, and bound to the version the update names.
Result<minisign::Signature> signature_for(const Updater& updater, const Update& update) {
  auto signature = minisign::read_signature(updater.key, update.signature);
  if (!signature) return std::move(signature).take_error();
  // The text is compared exactly, so a signature for "1.2.3" does not cover a manifest that says
  // "1.2.3+x". A comment with no version field, or with two, never matches.
  if (signed_version(signature->trusted_comment) != update.version)
    return Error{"The package is not signed for the version the manifest names."};
  return signature;
}

HttpRequest get(const std::string& url, std::size_t cap, std::chrono::milliseconds limit) {
  HttpRequest req;
  req.url = url;
  req.max_body = cap;
  req.time_limit = limit;
  req.max_redirects = 5;
  req.https_only = true;
  return req;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  // Build metadata after "+" is checked and then dropped, so it never affects comparison. It is
  // cut first, so a "-" inside it is not read as a pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto part : split(text.substr(plus + 1), '.'))
      if (!identifier_chars(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version v;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // An all-digit pre-release part must be a plain number, so "rc.01" is refused.
      if (!identifier_chars(part) || (all_digits(part) && !numeric(part))) return std::nullopt;
      v.pre.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = numeric(core[0]), minor = numeric(core[1]), patch = numeric(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare_versions(const Version& a, const Version& b) {
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  // A release sorts after its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  // 1.2.3-1 sorts before 1.2.3-alpha because numeric parts come first, and "alpha" sorts before
  // "beta" by byte comparison. When all shared parts tie, the shorter list sorts first, so 1.2.3-a
  // comes before 1.2.3-a.1.
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const bool an = all_digits(a.pre[i]), bn = all_digits(b.pre[i]);
    if (an && bn) {
      if (int c = cmp(*numeric(a.pre[i]), *numeric(b.pre[i]))) return c;
    } else if (an != bn) {
      return an ? -1 : 1;  // numeric identifiers sort first
    } else if (int c = cmp(a.pre[i].compare(b.pre[i]), 0)) {
      return c;
    }
  }
  return cmp(a.pre.size(), b.pre.size());
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::optional<std::string> found;
  while (!trusted_comment.empty()) {
    // Fields are split on spaces and tabs. The signing tool ends its comment with
    // "\tversion:1.2.3", which gives "1.2.3".
    const auto end = trusted_comment.find_first_of(" \t");
    const std::string_view field = trusted_comment.substr(0, end);
    if (field.starts_with(kField)) {
      if (found) return std::nullopt;  // two versions: neither is the signed one
      found = std::string(field.substr(kField.size()));
    }
    if (end == std::string_view::npos) break;
    trusted_comment.remove_prefix(end + 1);
  }
  return found;
}

std::string version_field(std::string_view version) {
  return "version:" + std::string(version);
}

// This is the key under "platforms" in the manifest, and the signing tool writes its entry under
// the same key, so a build for another architecture finds no entry of its own.
std::string update_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#else
  return "linux-unknown";
#endif
}

Result<Updater> build_updater(const UpdaterSettings& settings, std::string_view current_version,
                              const std::filesystem::path& install_path, UpdateLimits limits) {
  if (settings.endpoints.empty() || settings.endpoints.front().empty()) return Error{"No update endpoint."};
  if (!is_https(settings.endpoints.front())) return Error{"The update endpoint is not https."};
  // The setting holds the public key file in Base64, which is the text the signing tool prints
  // when it makes a key.
  auto key_file = base64_decode(settings.pubkey);
  if (!key_file) return Error{"The update key is not Base64."};
  auto key = minisign::parse_public_key(*key_file);
  if (!key) return std::move(key).take_error();
  auto current = parse_version(current_version);
  if (!current) return Error{"The running version is not a version."};
  if (install_path.empty()) return Error{"No executable to replace."};
  return Updater{settings.endpoints.front(), *key, *current, install_path, limits};
}

Result<std::optional<Update>> check_update(const Updater& updater, Http& http) {
  HttpResponse res =
      http.request(get(updater.endpoint, updater.limits.manifest_bytes, updater.limits.manifest_time));
  if (!res.ok() || res.status != 200 || res.truncated) return Error{"The manifest could not be fetched."};
  const auto manifest = parse_outside_json(res.body);
  if (!manifest.is_object()) return Error{"The manifest is not JSON."};
  auto version_it = manifest.find("version");
  if (version_it == manifest.end() || !version_it->is_string())
    return Error{"The manifest names no version."};
  const auto version = parse_version(version_it->get<std::string>());
  if (!version) return Error{"The manifest's version is not a version."};
  // Having no newer version is not an error: the result is an empty optional, and the platform
  // entry is not read. An equal version counts as not newer.
  if (compare_versions(*version, updater.current) <= 0) return std::optional<Update>();

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return Error{"The manifest lists no platforms."};
  auto mine = platforms->find(update_platform());
  if (mine == platforms->end() || !mine->is_object())
    return Error{"The manifest has nothing for this platform."};
  auto url = mine->find("url");
  auto signature = mine->find("signature");
  if (url == mine->end() || !url->is_string() || signature == mine->end() || !signature->is_string())
    return Error{"The manifest's entry lacks its address or signature."};
  auto signature_file = base64_decode(signature->get<std::string>());
  if (!signature_file) return Error{"The signature is not Base64."};
  // The manifest's own version text is kept, because signature_for compares it with the signed
  // text character by character.
  return std::optional<Update>(
      Update{version_it->get<std::string>(), url->get<std::string>(), *signature_file});
}

Status download_and_install(const Updater& updater, Http& http, const Update& update) {
  if (!is_https(update.url)) return Error{"The package address is not https."};
  // Known before a byte of the package is fetched.
  auto signature = signature_for(updater, update);
  if (!signature) return std::move(signature).take_error();
  struct stat info;
  // A missing or non-regular executable stops here, before any download. The replacement file
  // takes the current executable's mode bits.
  if (::stat(updater.install_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return Error{"The executable to replace is missing."};
  // Streamed to the disk as it arrives: the package is never whole in memory. Until the
  // rename, the installation itself is untouched; on any failure the file goes away.
  auto file = ReplacementFile::create(updater.install_path, info.st_mode & 07777);
  if (!file) return std::move(file).take_error();
  minisign::Prehash hash;
  HttpRequest req = get(update.url, updater.limits.package_bytes, updater.limits.package_time);
  req.body_sink = [&](std::string_view piece) {
    hash.update(piece);
    // Every piece goes into the hash as well as the file, and the sink reports false when the
    // write fails.
    return file->write(piece).ok();
  };
  HttpResponse res = http.request(req);
  if (!res.ok() || res.status != 200) return Error{"The package could not be fetched."};
  // Checked after the status, so an oversized package gives its own message. In either case
  // nothing is committed.
  if (res.truncated) return Error{"The package is larger than allowed."};
  if (auto verified = minisign::verify_digest(updater.key, *signature, hash.digest()); !verified)
    return verified;
  return file->commit();
}

void remove_update_leftovers(const std::filesystem::path& install_path) {
  if (!install_path.empty()) remove_stale_temporaries(install_path);
}

void run_update_check(App& app, const UpdaterSettings& settings, std::string_view current_version,
                      const std::filesystem::path& install_path, UpdateLimits limits) {
  auto updater = build_updater(settings, current_version, install_path, limits);
  if (!updater) return;
  auto update = check_update(*updater, app.http);
  if (!update || !*update) return;
  if (!download_and_install(*updater, app.http, **update)) return;
  // A start in progress has begun to change the desktop without a session to show for it
  // yet: a restart now would strand what it hid.
  if (app.start_in_progress.load() || status_snapshot(app)) return;
  app.shell.restart();
}

void check_for_update(App& app) {
  // Whatever this build's settings: an update of an earlier run may have been killed halfway.
  remove_update_leftovers(app.executable_path);
  const AppContext context = build_context();
  run_update_check(app, context.updater, context.version, app.executable_path);
}

std::filesystem::path own_executable() {
  std::error_code ec;
  // On failure this overload yields an empty path, which build_updater refuses and
  // remove_update_leftovers skips.
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

void restart_if_requested(bool requested, std::unique_ptr<SingleInstance>& instance,
                          const std::filesystem::path& program, const std::vector<std::string>& args) {
  if (!requested) return;
  // The new process must find no running instance: let go of ours before it starts.
  instance.reset();
  std::vector<char*> argv;
  std::vector<std::string> copy = args.empty() ? std::vector<std::string>{program.string()} : args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Nothing this process opened (libraries' descriptors included) passes to the new one.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  // Buffered stdio output is flushed here, because execv replaces the process without flushing it.
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  std::cerr << "Quellmark could not restart: " << os_error_text(errno) << std::endl;
  std::_Exit(1);
}

}  // namespace quellmark
