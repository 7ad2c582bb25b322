// Private folders that a process keeps for itself in a shared temporary folder (/tmp, the
// session's runtime folder), named after the process: "<prefix>-<pid>-XXXXXX". A process that
// is killed cannot remove its own, so a later one removes those whose process is gone.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/fd.hpp"
#include "base/result.hpp"

namespace quellmark {

class ProcessFolder {
 public:
  // Makes "<prefix>-<pid>-XXXXXX" in `base`, owner-only (0700), and holds it locked (flock on
  // the folder) for as long as the object lives: a folder that nobody holds locked belongs to
  // no live process, whatever process now has its id. Fails with the OS's words.
  static Result<ProcessFolder> make(const std::filesystem::path& base, std::string_view prefix);

  ProcessFolder() = default;
  ProcessFolder(ProcessFolder&& other) noexcept;
  ProcessFolder& operator=(ProcessFolder&& other) noexcept;
  ProcessFolder(const ProcessFolder&) = delete;
  ProcessFolder& operator=(const ProcessFolder&) = delete;
  ~ProcessFolder() { remove(); }

  // Empty when there is no folder (made none, or removed it).
  const std::filesystem::path& path() const { return path_; }
  // Removes the folder with the files in it, and lets go of it.
  void remove();

 private:
  std::filesystem::path path_;
  Fd lock_;
};

// Removes from `base` the folders "<prefix>-<pid>-XXXXXX" that processes of this user left
// when they were killed: folders (never a link, never followed) that this user owns, whose
// process is gone and that no process holds locked, with the files in them. Anything else is
// left as it is; failures are ignored.
void remove_dead_process_folders(const std::filesystem::path& base, std::string_view prefix);

}  // namespace quellmark
