// One running instance per user and data folder. The first launch holds a lock and listens
// on a Unix socket, both in owner-only (0700) folders; a later launch connects, hands over its
// arguments and working directory, and ends once the instance has taken them.
//
// The instance takes a launch once its own start-up is over: a launch that comes earlier is
// told at once that its message arrived, and waits for the end of that start-up, however
// long it takes. Then it ends with success, or, when the start-up failed, with the reason.
// Launches are acted on afterwards on a thread of their own, one after the other in the order
// they came: acting on one can take long, and the launches behind it do not wait for that.
//
// The listener accepts only peers of the same user id, caps each message at 64 KiB and
// ignores anything malformed.
#pragma once

#include <poll.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/fd.hpp"

namespace quellmark {

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
};

inline constexpr std::size_t kSecondLaunchMessageCap = 64 * 1024;

namespace detail {
struct LaunchConnection;  // a later launch's connection whose message is still arriving
}

class SingleInstance {
 public:
  enum class Outcome { Primary, Forwarded, Failed };

  // Takes the instance of the data folder `data_dir`, in the folders `instance_place` names
  // (each created 0700 when missing, set back to 0700 when it is this user's folder with a
  // looser mode; refused when it is a link, another user's or not a folder). Primary:
  // `instance` listens; once `started` is called, it calls `on_second` for each later launch,
  // on a thread of its own (not the listener's), once per launch. Forwarded: `mine` was taken
  // by the running instance. Failed: `error` says why; without the instance nothing keeps a
  // second one off the same records.
  struct Acquired {
    Outcome outcome = Outcome::Failed;
    std::unique_ptr<SingleInstance> instance;
    std::string error;
    bool another_instance = false;  // Failed although another instance holds the lock
    bool its_start_failed = false;  // that instance's start-up failed; `error` is its reason
  };
  static Acquired acquire(const std::filesystem::path& data_dir, const SecondLaunch& mine,
                          std::function<void(SecondLaunch)> on_second);

  // The instance's start-up is over: the launches waiting for it end with success and are
  // acted on, and so are later ones.
  void started();
  // The instance's start-up failed and the process ends: every launch waiting for it, and any
  // that comes meanwhile, ends with `why`. The socket goes. Returns once they have their answer.
  void failed_to_start(const std::string& why);
  // The process ends: the socket (and its folder outside the data folder) goes, so that no
  // launch hands over to an instance that will not act on it and nothing is left behind.
  void remove_socket();

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance() = default;
  struct Received {
    Fd fd;
    SecondLaunch launch;
  };
  enum class Phase { Starting, Started, Failed };

  void listen_loop();
  void deliver_loop();
  std::vector<Received> read_waiting(std::vector<detail::LaunchConnection>& incoming,
                                     const std::vector<pollfd>& fds, std::size_t first);
  void refuse_after_failure(std::vector<detail::LaunchConnection>& incoming);
  void hand_on(std::vector<Received> launches);

  Fd lock_fd_;
  Fd listen_fd_;
  Fd stop_fd_;  // eventfd that ends the listener
  Fd wake_fd_;  // eventfd that tells the listener the start-up failed
  std::filesystem::path socket_path_;
  std::filesystem::path socket_dir_;  // removed with the socket when it is not the lock's folder
  std::mutex socket_mutex_;
  bool socket_removed_ = false;
  std::function<void(SecondLaunch)> on_second_;
  std::thread listener_;

  // The start-up, launches received meanwhile (their connections held until it is over) and
  // launches waiting to be acted on.
  std::mutex waiting_mutex_;
  std::condition_variable waiting_cv_;
  Phase phase_ = Phase::Starting;
  std::string failure_;
  bool refused_pending_ = false;  // the listener has answered every connection after a failure
  std::vector<Fd> held_;
  std::deque<SecondLaunch> waiting_;
  bool stopping_ = false;
  std::thread deliverer_;
};

// Where the instance of a data folder keeps its lock and its socket. Both follow from the data
// folder alone (the folder itself, whatever path names it), never from the environment: every
// launch on one data folder, whatever its TMPDIR and however its HOME is spelled, meets the
// same lock and the same socket. Creates nothing.
struct InstancePlace {
  // "<data dir>/instance". A lock file's path has no length limit, so the lock alone keeps a
  // second instance off the data folder.
  std::filesystem::path lock_dir;
  // The lock's folder when the socket's path fits a socket address; else (a long home folder)
  // a short folder of this user under /tmp, named after the data folder.
  std::filesystem::path socket_dir;
};
InstancePlace instance_place(const std::filesystem::path& data_dir);

}  // namespace quellmark
