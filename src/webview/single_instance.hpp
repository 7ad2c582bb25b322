// One running instance per user and data folder. The first launch holds a lock and listens
// on a Unix socket, both in owner-only (0700) folders; a later launch connects, hands over its
// arguments and working directory, waits for the acknowledgement and ends.
//
// A launch is acknowledged as soon as its message is whole, and acted on afterwards on a
// thread of its own, one launch after the other in the order they came: acting on one can
// take long (the instance may still be starting), and the launches behind it must not wait
// for that longer than a launch waits for its acknowledgement.
//
// The listener accepts only peers of the same user id, caps each message at 64 KiB and
// ignores anything malformed.
#pragma once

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

class SingleInstance {
 public:
  enum class Outcome { Primary, Forwarded, Failed };

  // Takes the instance of the data folder `data_dir`, in the folders `instance_place` names
  // (each created 0700 when missing, set back to 0700 when it is this user's folder with a
  // looser mode; refused when it is a link, another user's or not a folder). Primary:
  // `instance` listens and calls `on_second` for each later launch, on a thread of its own
  // (not the listener's), once per launch. Forwarded: `mine` was handed to the running
  // instance. Failed: `error` says why; without the instance nothing keeps a second one off
  // the same records.
  struct Acquired {
    Outcome outcome = Outcome::Failed;
    std::unique_ptr<SingleInstance> instance;
    std::string error;
    bool another_instance = false;  // Failed although another instance holds the lock
  };
  static Acquired acquire(const std::filesystem::path& data_dir, const SecondLaunch& mine,
                          std::function<void(SecondLaunch)> on_second);

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance() = default;
  void listen_loop();
  void deliver_loop();
  void hand_on(std::vector<SecondLaunch> launches);

  Fd lock_fd_;
  Fd listen_fd_;
  Fd stop_fd_;  // eventfd that ends the listener
  std::filesystem::path socket_path_;
  std::filesystem::path socket_dir_;  // removed with the socket when it is not the lock's folder
  std::function<void(SecondLaunch)> on_second_;
  std::thread listener_;

  // Acknowledged launches waiting to be acted on.
  std::mutex waiting_mutex_;
  std::condition_variable waiting_cv_;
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
