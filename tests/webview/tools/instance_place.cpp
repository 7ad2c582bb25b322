// Prints the folder where the program keeps the instance of a data folder (its lock and its
// socket), by the program's own rule. The GUI suites look there.
//   instance_place DATA_DIR
#include <iostream>

#include "webview/single_instance.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: instance_place DATA_DIR\n";
    return 2;
  }
  std::cout << quellmark::instance_dir(argv[1]).string() << "\n";
  return 0;
}
