// Where the simulated desktop keeps the bundles it writes.
//
// A bundle has to be a real folder with a real Contents/Info.plist, because the engine
// reads it by path like any other bundle. The application and the test harness end with
// _Exit, so no destructor is there to clean up: the folders therefore live in the data
// folder (a test's temporary HOME takes them along when it goes), and each is named after
// the process that made it, so that the next desktop removes those whose process is gone.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include "base/files.hpp"
#include "platform/simulated_desktop_internal.hpp"

namespace quellmark::sim_detail {

namespace {

namespace fs = std::filesystem;

fs::path bundles_parent() {
  return data_dir() / "simulated-bundles";
}

// The process id a folder name "<pid>-XXXXXX" starts with; 0 for any other name.
pid_t owner_of(const std::string& name) {
  const auto dash = name.find('-');
  if (dash == std::string::npos || dash == 0 || name.size() - dash - 1 != 6) return 0;
  pid_t pid = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
  if (ec != std::errc() || end != name.data() + dash || pid <= 0) return 0;
  return pid;
}

bool process_gone(pid_t pid) {
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

void remove_abandoned(const fs::path& parent) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(parent, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const pid_t owner = owner_of(it->path().filename().string());
    if (owner == 0 || owner == ::getpid() || !process_gone(owner)) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

}  // namespace

fs::path make_bundle_root() {
  const fs::path parent = bundles_parent();
  // Twice: another process's desktop may remove the empty parent between the two steps.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!ensure_data_dir().ok() || !create_dirs(parent, 0700).ok()) return {};
    remove_abandoned(parent);
    std::string templ = (parent / (std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(templ.data()) != nullptr) return templ;
    if (errno != ENOENT) break;
  }
  return {};
}

bool bundle_path_stays_inside(const std::string& bundle) {
  for (const auto& part : fs::path(bundle)) {
    if (part == "..") return false;
  }
  return true;
}

void remove_bundle_root(const fs::path& root) {
  if (root.empty()) return;
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::remove(root.parent_path(), ec);  // fails, as it should, while other desktops still use it
}

}  // namespace quellmark::sim_detail
