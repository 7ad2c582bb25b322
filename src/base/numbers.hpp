// Sums of counts that come from files and clocks: they stop at the type's largest value
// instead of wrapping round to a small one.
#pragma once

#include <concepts>
#include <limits>

namespace quellmark {

template <std::unsigned_integral T>
constexpr T saturating_add(T a, T b) {
  return a > std::numeric_limits<T>::max() - b ? std::numeric_limits<T>::max() : static_cast<T>(a + b);
}

}  // namespace quellmark
