/*
 * Entry point: hands control to `run`, and `main` returns zero.
 */
#include "app/run.hpp"

int main() {
  quellmark::run();
}
