// One running instance per user and data folder. The first launch holds a lock and listens
// on a Unix socket, both in the data folder's owner-only (0700) instance folder; a later launch
// connects, hands over its arguments and working directory, and ends once the instance has
// acted on them.
//
// A launch is told at once that its message arrived, and then waits: for the instance's
// start-up to be over, however long it takes, and for the launches before it to be acted on,
// one after the other in the order they came, on a thread of the instance's own (acting on
// one can take long; the listener does not wait for that). It ends with success once its own
// has been acted on; with the reason when the start-up failed; and with failure when the
// instance ends before it acted on it.
//
// The listener accepts only peers of the same user id, caps each message at 64 KiB and
// ignores anything malformed.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/fd.hpp"

namespace quellmark {

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
};

// Whether `path` fits in a socket address.
bool fits_socket_address(const std::filesystem::path& path);

// The address of the socket at `path`. A path too long for an address (a long home folder) is
// reached through its folder, opened and held in `folder` until the address has been used:
// "/proc/self/fd/<n>/<name>" (a child forked meanwhile has it under the same number).
struct SocketAddress {
  sockaddr_un addr{};
  Fd folder;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }
};
// Fills `out` for `path`: empty when it is ready, else why not.
std::string socket_address(const std::filesystem::path& path, SocketAddress& out);

inline constexpr std::size_t kSecondLaunchMessageCap = 64 * 1024;
// The time a launch has to hand over its whole message, counted from its connection.
inline constexpr int kSecondLaunchMessageTimeMs = 2000;

namespace detail {
struct LaunchConnection;  // a later launch's connection whose message is still arriving
}

class SingleInstance {
 public:
  enum class Outcome { Primary, Forwarded, Failed };

  // Takes the instance of the data folder `data_dir`, in the folder `instance_dir` names
  // (created 0700 when missing, set back to 0700 when it is this user's folder with a looser
  // mode; refused when it is a link, another user's or not a folder). Primary: `instance`
  // listens; once `started` is called, it calls `on_second` for each later launch, on a
  // thread of its own (not the listener's), once per launch; the launch ends when that call
  // returns, with success when it returns true and as not acted on when it returns false (the
  // process is on its way out and did not do what the launch asked). Forwarded: the running
  // instance acted on `mine`. Failed: `error` says why; without the instance nothing keeps a
  // second one off the same records.
  struct Acquired {
    Outcome outcome = Outcome::Failed;
    std::unique_ptr<SingleInstance> instance;
    std::string error;
    bool another_instance = false;  // Failed although another instance holds the lock
    bool its_start_failed = false;  // that instance's start-up failed; `error` is its reason
    bool it_ended = false;          // that instance ended before it acted on `mine`
  };
  static Acquired acquire(const std::filesystem::path& data_dir, const SecondLaunch& mine,
                          std::function<bool(SecondLaunch)> on_second);
  // The same with a callback that acts on every launch it is given.
  template <class F>
  requires std::is_void_v<std::invoke_result_t<F&, SecondLaunch>>
  static Acquired acquire(const std::filesystem::path& data_dir, const SecondLaunch& mine, F on_second) {
    return acquire(data_dir, mine,
                   std::function<bool(SecondLaunch)>([f = std::move(on_second)](SecondLaunch l) mutable {
                     f(std::move(l));
                     return true;
                   }));
  }

  // The instance's start-up is over: the launches waiting for it are acted on, and so are
  // later ones.
  void started();
  // The instance's start-up failed and the process ends: every launch waiting for it, and any
  // that comes meanwhile, ends with `why`. The socket goes. Returns once they have their answer.
  void failed_to_start(const std::string& why);
  // The process ends: no launch is acted on from now on (but the one being acted on, which
  // still gets its answer when done), every other one is told so, and the socket goes, so that
  // no launch hands over to an instance that will not act on it. Returns once the launches
  // waiting have their answer.
  void ending();
  // After `ending`: returns once the launch that was being acted on has its answer, however
  // long that takes (a process that ended sooner would leave it without one).
  void await_answers();

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance() = default;
  struct Received {
    Fd fd;
    SecondLaunch launch;
  };
  // Ending: the process ends before its launches are acted on, whether its start-up is over.
  enum class Phase { Starting, Started, Failed, Ending };

  void listen_loop();
  void deliver_loop();
  std::vector<Received> read_waiting(std::vector<detail::LaunchConnection>& incoming,
                                     const std::vector<pollfd>& fds, std::size_t first);
  void answer_all_at_the_end(std::vector<detail::LaunchConnection>& incoming);
  void hand_on(std::vector<Received> launches);
  void end_waiting_launches(Phase phase, const std::string& why);
  void remove_socket();

  Fd lock_fd_;
  Fd listen_fd_;
  Fd stop_fd_;  // eventfd that ends the listener
  Fd wake_fd_;  // eventfd that tells the listener the start-up failed or the process ends
  std::filesystem::path socket_path_;
  std::mutex socket_mutex_;
  bool socket_removed_ = false;
  std::function<bool(SecondLaunch)> on_second_;
  std::thread listener_;

  // The start-up and the launches waiting to be acted on, their connections held until then.
  std::mutex waiting_mutex_;
  std::condition_variable waiting_cv_;
  Phase phase_ = Phase::Starting;
  std::string failure_;
  bool answered_pending_ = false;  // the listener has answered every connection at the end
  std::deque<Received> waiting_;
  bool delivering_ = false;  // a launch is being acted on and has no answer yet
  bool stopping_ = false;
  std::thread deliverer_;
};

// Where the instance of a data folder keeps its lock and its socket: "<data dir>/instance",
// the data folder being the folder itself, whatever path names it (a link, "//" or "/./"),
// never anything of the environment (TMPDIR). Every launch on one data folder meets the same
// lock and the same socket there, and as it lies in the user's own data folder, no other user
// can take its place first. Creates nothing.
std::filesystem::path instance_dir(const std::filesystem::path& data_dir);

}  // namespace quellmark
