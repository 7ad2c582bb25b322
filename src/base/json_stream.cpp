// Parsing: nlohmann's SAX events go to sinks (json_stream.hpp); a value a sink takes whole
// is built as our own tree, so repeated keys survive. Also the tree of a value the library
// parsed elsewhere, and the library's own value of a text from outside.
#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json.hpp"

namespace quellmark::json {

namespace {

Value integer_value(std::int64_t n) {
  Value v;
  if (n >= 0) {
    v.type = Type::unsigned_integer;
    v.unsigned_integer = static_cast<std::uint64_t>(n);
  } else {
    v.type = Type::negative_integer;
    v.negative_integer = n;
  }
  return v;
}

// The tree of a value the library already parsed.
Result<Value> convert(const nlohmann::json& j, int depth) {
  if (depth > max_depth) return Error{"recursion limit exceeded"};
  Value v;
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      break;
    case nlohmann::json::value_t::boolean:
      v.type = Type::boolean;
      v.boolean = j.get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      v.type = Type::unsigned_integer;
      v.unsigned_integer = j.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_integer:
      v = integer_value(j.get<std::int64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      v.type = Type::floating;
      v.floating = j.get<double>();
      break;
    case nlohmann::json::value_t::string:
      v.type = Type::string;
      v.string = j.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      v.type = Type::array;
      v.array.reserve(j.size());
      for (const auto& item : j) {
        auto c = convert(item, depth + 1);
        if (!c) return c;
        v.array.push_back(std::move(*c));
      }
      break;
    case nlohmann::json::value_t::object:
      v.type = Type::object;
      v.object.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) {
        auto c = convert(it.value(), depth + 1);
        if (!c) return c;
        v.object.push_back(Member{it.key(), std::move(*c)});
      }
      break;
    case nlohmann::json::value_t::binary:
      return Error{"binary values are not JSON"};
  }
  return v;
}

// The tree of one value, from its events.
class TreeBuilder {
 public:
  void add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return;
    }
    Value* top = stack_.back();
    if (top->type == Type::array)
      top->array.push_back(std::move(v));
    else
      top->object.back().value = std::move(v);
  }
  void open(Type type) {
    Value v;
    v.type = type;
    add(std::move(v));
    Value* slot = stack_.empty()                       ? &root_
                  : stack_.back()->type == Type::array ? &stack_.back()->array.back()
                                                       : &stack_.back()->object.back().value;
    stack_.push_back(slot);
  }
  void key(std::string&& k) { stack_.back()->object.push_back(Member{std::move(k), Value{}}); }
  void close() { stack_.pop_back(); }
  bool done() const { return stack_.empty(); }
  Value take() { return std::move(root_); }

 private:
  Value root_;
  // The open containers. A pointer stays valid: a container only grows while it is the
  // innermost open one, and then none of its children is open.
  std::vector<Value*> stack_;
};

// The SAX handler: hands each value to its sink, builds the ones a sink takes whole, skips
// the ones no sink wants. After a sink's fault it only follows the nesting, so that a
// fault of the text further on is still the one reported.
class EventReader {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  explicit EventReader(Sink& root) : next_(&root) {}

  bool null() { return scalar(Value{}); }
  bool boolean(bool b) {
    Value v;
    v.type = Type::boolean;
    v.boolean = b;
    return scalar(std::move(v));
  }
  bool number_integer(number_integer_t n) { return scalar(integer_value(n)); }
  bool number_unsigned(number_unsigned_t n) {
    Value v;
    v.type = Type::unsigned_integer;
    v.unsigned_integer = n;
    return scalar(std::move(v));
  }
  bool number_float(number_float_t d, const string_t&) {
    Value v;
    v.type = Type::floating;
    v.floating = d;
    return scalar(std::move(v));
  }
  bool string(string_t& s) {
    Value v;
    v.type = Type::string;
    v.string = std::move(s);
    return scalar(std::move(v));
  }
  bool binary(binary_t&) {
    error_ = "binary values are not JSON";
    return false;
  }
  bool start_object(std::size_t) { return open(Type::object); }
  bool start_array(std::size_t) { return open(Type::array); }
  bool key(string_t& k) {
    if (building_ != nullptr)
      builder_.key(std::move(k));
    else if (live())
      next_ = frames_.back().sink->item(&k, fault_);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while
    // parsing value - invalid literal; last read: 'x'" -> the words without position.
    std::string msg = ex.what();
    if (auto colon = msg.find(": "); colon != std::string::npos) msg.erase(0, colon + 2);
    if (auto last = msg.find("; last read"); last != std::string::npos) msg.erase(last);
    error_ = msg;
    return false;
  }

  std::string error_;  // the text's own fault
  Status fault_;       // the first fault a sink gave

 private:
  struct Frame {
    Sink* sink;
    bool array;
  };

  bool live() const { return skipped_ == 0 && fault_.ok(); }

  // The sink of a value that begins now (null: skip it).
  Sink* target() {
    if (!frames_.empty() && frames_.back().array) return frames_.back().sink->item(nullptr, fault_);
    return std::exchange(next_, nullptr);
  }

  bool scalar(Value&& v) {
    if (building_ != nullptr) {
      builder_.add(std::move(v));
    } else if (live()) {
      Sink* sink = target();
      if (sink != nullptr && fault_.ok()) fault_ = sink->value(std::move(v));
    }
    return true;
  }

  bool open(Type type) {
    if (depth_ >= max_depth) {
      error_ = "recursion limit exceeded";
      return false;
    }
    ++depth_;
    if (building_ != nullptr) {
      builder_.open(type);
      return true;
    }
    Sink* sink = live() ? target() : nullptr;
    if (sink == nullptr || !fault_.ok()) {
      ++skipped_;
    } else if (!sink->streams(type)) {
      building_ = sink;
      builder_.open(type);
    } else if (fault_ = sink->begin(type); !fault_.ok()) {
      ++skipped_;
    } else {
      frames_.push_back({sink, type == Type::array});
    }
    return true;
  }

  bool close() {
    --depth_;
    if (building_ != nullptr) {
      builder_.close();
      if (builder_.done()) fault_ = std::exchange(building_, nullptr)->value(builder_.take());
    } else if (skipped_ > 0) {
      --skipped_;
    } else {
      Sink* sink = frames_.back().sink;
      frames_.pop_back();
      if (fault_.ok()) fault_ = sink->end();
    }
    return true;
  }

  Sink* next_;                 // the sink of the root, or of the member whose key came last
  std::vector<Frame> frames_;  // the open containers read item by item
  int depth_ = 0;              // every open container
  int skipped_ = 0;            // open containers inside a skipped value (or after a fault)
  Sink* building_ = nullptr;   // the sink of the value being built whole
  TreeBuilder builder_;
};

// The whole value, built as a tree.
class WholeSink final : public Sink {
 public:
  Value tree;
  Status value(Value&& v) override {
    tree = std::move(v);
    return {};
  }
};

}  // namespace

Status read_events(std::string_view text, Sink& root) {
  // A byte-order mark is not JSON (the library would skip it silently).
  if (text.starts_with("\xEF\xBB\xBF")) return Error{"expected value"};
  EventReader reader(root);
  try {
    bool ok =
        nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json,
                                  /*strict=*/true);
    if (!ok) return Error{reader.error_.empty() ? std::string("invalid JSON") : reader.error_};
  } catch (const std::exception& ex) {
    return Error{ex.what()};
  }
  return std::move(reader.fault_);
}

Result<Value> parse(std::string_view text) {
  WholeSink whole;
  if (auto s = read_events(text, whole); !s) return std::move(s).take_error();
  return std::move(whole.tree);
}

Result<Value> from_nlohmann(const nlohmann::json& value) {
  return convert(value, 0);
}

Sink* RecordSink::item(std::string* key, Status& error) {
  const Field* field = nullptr;
  if (key != nullptr) {
    auto named = rule_.member(*key);
    if (!named) {
      error = std::move(named).take_error();
      return nullptr;
    }
    field = *named;
  } else {
    field = rule_.element(elements_++);
  }
  if (field == nullptr) return nullptr;
  if (field->stream != nullptr) {
    child_ = field->stream(field->target);
    return child_.get();
  }
  by_tree_.field = field;
  return &by_tree_;
}

}  // namespace quellmark::json

namespace quellmark {

nlohmann::json parse_outside_json(std::string_view text) {
  if (!json_nesting_within(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace quellmark
