#include "account/feed_rows.hpp"

#include <utility>

#include "base/json_nesting.hpp"

namespace quellmark {

namespace {

using Json = nlohmann::json;

// Builds the array from the parser's events without recursion; the parser itself keeps one
// bit per level, so a hostile text costs little however deep it nests. Containers below the
// nesting limit are counted, never built.
class RowReader final : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::vector<FeedRow>> take() {
    if (!root_.is_array()) return std::nullopt;
    std::vector<FeedRow> rows;
    rows.reserve(root_.size());
    for (std::size_t i = 0; i < root_.size(); ++i) rows.push_back({std::move(root_[i]), whole_[i]});
    return rows;
  }

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(std::move(v)); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override { return open(Json::array()); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    if (building()) member_ = &(*open_.back())[k];  // a repeated key keeps the last value
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // Whether the innermost open container is being built (not one left out).
  bool building() const { return open_.size() == depth_; }

  // Places a value in the innermost open container; the top level must be the array.
  Json* place(Json v) {
    if (depth_ == 1) whole_.push_back(true);  // a new row
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    *member_ = std::move(v);
    return member_;
  }

  template <class V>
  bool put(V&& v) {
    if (depth_ == 0) return false;  // a lone value is no array
    if (building()) place(Json(std::forward<V>(v)));
    return true;
  }

  bool open(Json v) {
    if (depth_ == 0) {
      if (!v.is_array()) return false;
      root_ = std::move(v);
      open_.push_back(&root_);
    } else if (building() && depth_ < static_cast<std::size_t>(kJsonMaxDepth)) {
      open_.push_back(place(std::move(v)));
    } else if (building()) {
      whole_.back() = false;  // the first level too deep: its row is not whole
    }
    ++depth_;
    return true;
  }

  bool close() {
    if (building()) open_.pop_back();
    --depth_;
    return true;
  }

  Json root_;
  std::vector<Json*> open_;  // the containers being built, outermost first
  std::size_t depth_ = 0;    // every open container, built or left out
  Json* member_ = nullptr;   // the slot of the object member whose value comes next
  std::vector<bool> whole_;  // per row
};

}  // namespace

std::optional<std::vector<FeedRow>> read_feed_rows(std::string_view text) {
  RowReader reader;
  if (!Json::sax_parse(text, &reader)) return std::nullopt;
  return reader.take();
}

}  // namespace quellmark
