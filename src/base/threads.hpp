// Detached threads for the program's own long or one-off work.
#pragma once

#include <functional>

namespace quellmark {

// Starts `body` on a detached thread. Nothing it throws leaves the thread: an exception
// there would end the whole process, possibly with the user's desktop still changed. False
// when the system cannot make the thread.
bool spawn_detached(std::function<void()> body);

}  // namespace quellmark
