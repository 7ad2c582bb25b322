/*
 * Tests json_equal on nlohmann values. Objects compare by key whatever their order, arrays compare
 * by position, and integers compare by value whether held signed or unsigned. An integer never
 * equals a float or a string. Each case is checked both ways round, and values 200000 levels deep
 * must compare without exhausting the stack.
 */
#include "base/json_values.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace quellmark {
namespace {

using nlohmann::json;

TEST(JsonEqual, ComparesLikeValuesByTypeAndKey) {
  const struct {
    json a, b;
    bool equal;
  } cases[] = {
      {json::parse(R"({"a":[1,{"b":2.5}],"c":null})"), json::parse(R"({"c":null,"a":[1,{"b":2.5}]})"), true},
      {json(1), json(1.0), false},
      {json(std::uint64_t{7}), json(std::int64_t{7}), true},
      {json(std::int64_t{-1}), json(UINT64_MAX), false},
      {json::parse("[1,2]"), json::parse("[2,1]"), false},
      {json::parse(R"({"a":1})"), json::parse(R"({"b":1})"), false},
      {json::parse(R"({"a":1})"), json::parse(R"({"a":1,"b":1})"), false},
      {json("1"), json(1), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_equal(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(json_equal(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
}

TEST(JsonEqual, DeepValuesDoNotExhaustTheStack) {
  // Each level wraps the previous value as member k of an object inside a one-element array; the
  // moves avoid copying the inner tree at every level.
  auto nested = [](int depth, int leaf) {
    json v = leaf;
    for (int i = 0; i < depth; ++i) {
      json member = json::object();
      member["k"] = std::move(v);
      v = json::array();
      v.push_back(std::move(member));
    }
    return v;
  };
  const int depth = 200'000;
  EXPECT_TRUE(json_equal(nested(depth, 1), nested(depth, 1)));
  EXPECT_FALSE(json_equal(nested(depth, 1), nested(depth, 2)));
}

}  // namespace
}  // namespace quellmark
