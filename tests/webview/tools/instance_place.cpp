// Prints where the program keeps the instance of a data folder, by the program's own rule:
// the lock's folder on the first line, the socket's on the second. The GUI suites look there.
//   instance_place DATA_DIR
#include <iostream>

#include "webview/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: instance_place DATA_DIR\n";
    return 2;
  }
  const quellmark::InstancePlace place = quellmark::instance_place(argv[1]);
  std::cout << place.lock_dir.string() << "\n" << place.socket_dir.string() << "\n";
  return 0;
}
