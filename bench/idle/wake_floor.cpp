// What one wake-up costs on this machine: a thread that only sleeps, half a second at a time,
// for the given number of seconds, then prints the run time per wake-up in microseconds from
// its schedstat. The idle figures of the real program are read against it: a thread that wakes
// and does nothing is not free, and some machines (virtual ones above all) charge a lot for it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace {

unsigned long long run_ns() {
  std::ifstream in("/proc/thread-self/schedstat");
  unsigned long long ns = 0;
  in >> ns;
  return ns;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const int wakeups = seconds * 2;
  const unsigned long long before = run_ns();
  for (int i = 0; i < wakeups; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::printf("%.1f\n", static_cast<double>(run_ns() - before) / 1000.0 / wakeups);
}
