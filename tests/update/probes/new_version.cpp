// Stands in for a newer version started by an update's restart: records that it started,
// its arguments, whether the old instance's socket was still there and whether it became
// the running instance.
//   update_probe_new DATA_DIR RECORD_FILE ...
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "webview/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::filesystem::path data = argv[1];
  bool socket_left = false;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(quellmark::instance_dir(data), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    socket_left = socket_left || it->is_socket(ec);
  }
  auto acquired = quellmark::SingleInstance::acquire(data, {{}, "/"}, [](quellmark::SecondLaunch) {});
  const char* outcome = acquired.outcome == quellmark::SingleInstance::Outcome::Primary     ? "primary"
                        : acquired.outcome == quellmark::SingleInstance::Outcome::Forwarded ? "forwarded"
                                                                                            : "failed";
  std::ofstream record(argv[2], std::ios::app);
  record << "new version started:";
  for (int i = 1; i < argc; ++i) record << " " << argv[i];
  record << "\nsocket left: " << (socket_left ? "yes" : "no") << "\ninstance: " << outcome << "\n";
  return 0;
}
