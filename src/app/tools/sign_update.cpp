// quellmark-sign: the maintainers' signing tool for updates. Makes a key pair in the
// minisign format and signs a release executable, printing the update manifest. A release
// is signed only as the version it carries (refused otherwise).
//
//   quellmark-sign generate SECRET_KEY PUBLIC_KEY [--no-password]
//   quellmark-sign sign SECRET_KEY EXECUTABLE VERSION URL
//
// A password is read from the terminal without echo, or as one line from standard input
// when that is not a terminal.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/base64.hpp"
#include "app/minisign.hpp"
#include "app/update.hpp"
#include "base/files.hpp"
#include "webview/context.hpp"

namespace {

using namespace quellmark;

int usage() {
  std::cerr << "usage: quellmark-sign generate SECRET_KEY PUBLIC_KEY [--no-password]\n"
               "       quellmark-sign sign SECRET_KEY EXECUTABLE VERSION URL\n";
  return 2;
}

int fail(const std::string& message) {
  std::cerr << "quellmark-sign: " << message << std::endl;
  return 1;
}

std::string read_password(const char* prompt) {
  std::string line;
  if (!::isatty(STDIN_FILENO)) {
    std::getline(std::cin, line);
    return line;
  }
  std::cerr << prompt << std::flush;
  termios old{};
  ::tcgetattr(STDIN_FILENO, &old);
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  std::getline(std::cin, line);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
  std::cerr << std::endl;
  return line;
}

int generate(const std::string& secret_path, const std::string& public_path, bool with_password) {
  if (std::filesystem::exists(secret_path)) return fail(secret_path + " exists already; it is not replaced.");
  std::optional<std::string> password;
  if (with_password) {
    password = read_password("Password for the new key: ");
    if (::isatty(STDIN_FILENO) && read_password("The same password again: ") != *password)
      return fail("The passwords differ.");
    if (password->empty()) return fail("An empty password; use --no-password for a key without one.");
  }
  const auto files = minisign::generate_key_pair(password);
  if (auto written = write_file_atomic(secret_path, files.secret_file, 0600); !written)
    return fail(written.error());
  if (auto written = write_file_atomic(public_path, files.public_file, 0644); !written)
    return fail(written.error());
  // The build option QUELLMARK_UPDATE_PUBKEY takes this text.
  std::cout << base64_encode(files.public_file) << std::endl;
  return 0;
}

// The versions an executable carries (kVersionMark, then the version), each once.
std::set<std::string> carried_versions(std::string_view bytes) {
  std::set<std::string> found;
  for (auto at = bytes.find(kVersionMark); at != std::string_view::npos;
       at = bytes.find(kVersionMark, at + 1)) {
    std::string_view rest = bytes.substr(at + kVersionMark.size());
    const std::size_t end =
        rest.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+-");
    const std::string_view version = rest.substr(0, end);
    if (parse_version(version)) found.emplace(version);
  }
  return found;
}

int sign(const std::string& secret_path, const std::string& file, const std::string& version,
         const std::string& url) {
  if (!parse_version(version)) return fail(version + " is not a version such as 1.2.3.");
  if (!url.starts_with("https://")) return fail("The download address must be https.");
  auto bytes = read_file(file, nullptr, kAnyRegularFile);
  if (!bytes) return fail(file + ": " + bytes.error());
  // Signed as any other version than its own, a release would be installed again and again:
  // a client that restarts into it finds itself older than the manifest.
  const std::set<std::string> carried = carried_versions(*bytes);
  if (carried.empty())
    return fail(file + " names no version of its own; sign an executable this project built.");
  if (carried.size() > 1) return fail(file + " names more than one version of its own; it is not signed.");
  if (*carried.begin() != version)
    return fail(file + " is version " + *carried.begin() + ", not " + version +
                ": a release is signed as its own version only. The version is set on the project() line of "
                "CMakeLists.txt; change it there, rebuild, and sign again.");
  auto secret_text = read_file(secret_path, nullptr, kAnyRegularFile);
  if (!secret_text) return fail(secret_path + ": " + secret_text.error());
  auto key = minisign::parse_secret_key(*secret_text, std::nullopt);
  if (!key && key.error() == "The secret key needs its password.")
    key = minisign::parse_secret_key(*secret_text, read_password("Password: "));
  if (!key) return fail(key.error());
  // The manifest is not signed: the version it names is believed only as far as the signed
  // trusted comment names the same one.
  const std::string trusted = "timestamp:" + std::to_string(std::time(nullptr)) +
                              "\tfile:" + std::filesystem::path(file).filename().string() + "\thashed\t" +
                              version_field(version);
  const std::string signature = minisign::sign(*key, *bytes, trusted);
  if (auto written = write_file_atomic(file + ".minisig", signature, 0644); !written)
    return fail(written.error());

  nlohmann::ordered_json manifest;
  manifest["version"] = version;
  manifest["platforms"][update_platform()] = {{"url", url}, {"signature", base64_encode(signature)}};
  std::cout << manifest.dump(2) << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args.size() <= 4 && args[0] == "generate") {
    if (args.size() == 4 && args[3] != "--no-password") return usage();
    return generate(args[1], args[2], args.size() == 3);
  }
  if (args.size() == 5 && args[0] == "sign") return sign(args[1], args[2], args[3], args[4]);
  return usage();
}
