// The signing tools a release is made with, run as a maintainer runs them: this project's
// script (with the signing tool of this build) and Debian's minisign.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace quellmark::testing {

// Runs `command` in a shell; its exit status, or -1 when it did not exit.
inline int sh(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// scripts/sign-release, using the signing tool of this build.
inline std::string sign_script() {
  return "BUILD_DIR='" + std::filesystem::path(SIGN_TOOL).parent_path().parent_path().parent_path().string() +
         "' '" + SIGN_SCRIPT + "'";
}

}  // namespace quellmark::testing
