// Queued operations as they say, without the ids the queue gives them: for comparing what a
// test read back from the queue with what it expects there.
#pragma once

#include <variant>
#include <vector>

#include "account/queue.hpp"

namespace quellmark::testing {

inline std::vector<Op> without_ids(std::vector<Op> ops) {
  for (Op& op : ops) std::visit([](auto& o) { o.id.clear(); }, op);
  return ops;
}

}  // namespace quellmark::testing
