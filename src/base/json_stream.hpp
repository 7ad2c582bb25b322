// Reading a JSON text item by item (included at the end of json.hpp).
//
// A whole tree costs many times the text it comes from, and a large file would be held
// twice over (the tree, then the records read from it). Reading a text instead feeds the
// parser's events to sinks: a record, a sequence or a map takes its items one at a time
// and writes each straight into its target; a member no record knows is skipped without
// being built; any other value (a text, a number, a word, a role...) is built as a small
// tree and read by its usual tree reader. The record rule is the one of the tree readers
// (`RecordRule`), so both give the same value or the same reason for every text: the
// text's own faults (syntax, nesting) win over a reading fault met before them, as they do
// when the whole tree is parsed first.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace quellmark::json {

// Receives one value.
class Sink {
 public:
  virtual ~Sink() = default;
  // Whether an array or object comes as its items (begin, item..., end); otherwise it is
  // built whole and given to value().
  virtual bool streams(Type) const { return false; }
  // A whole value: a scalar, or an array or object when streams() says no.
  virtual Status value(Value&& v) = 0;
  virtual Status begin(Type) { return {}; }
  // The sink of the next item: member `*key` of an object, or the next element of an array
  // (key null). Null skips the item; `error` stops the reading. Valid until the next call.
  virtual Sink* item(std::string* /*key*/, Status& /*error*/) { return nullptr; }
  virtual Status end() { return {}; }
};

// Feeds the events of `text` to `root`: the parse's own fault if there is one, else the
// first fault a sink gave.
Status read_events(std::string_view text, Sink& root);

// A value read from its tree.
template <class T>
class TreeSink final : public Sink {
 public:
  explicit TreeSink(T* target = nullptr) : target_(target) {}
  void retarget(T* target) { target_ = target; }
  Status value(Value&& v) override { return read_value(v, *target_); }

 private:
  T* target_;
};

template <class T>
std::unique_ptr<Sink> make_sink(T& target);

// The sink of one item at a time: a fresh one for items that stream, one reused otherwise.
template <class T>
class ItemSink {
 public:
  Sink* of(T& target) {
    if constexpr (Streams<T>::value) {
      owned_ = make_sink(target);
      return owned_.get();
    } else {
      tree_.retarget(&target);
      return &tree_;
    }
  }

 private:
  std::unique_ptr<Sink> owned_;
  TreeSink<T> tree_;
};

// The tree readers refuse a container of the wrong kind whatever it holds: asking them with
// an empty one of that kind gives their reason without building the real one.
template <class T>
Status refuse_container(Type type, T& target) {
  Value empty;
  empty.type = type;
  return read_value(empty, target);
}

// A sequence or map starts from empty when its own kind of container comes, as its tree
// reader would; any other kind is refused.
template <class T>
Status begin_filling(Type type, Type expected, T& target) {
  if (type != expected) return refuse_container(type, target);
  target.clear();
  return {};
}

template <class T>
class SequenceSink final : public Sink {
 public:
  explicit SequenceSink(std::vector<T>& out) : out_(out) {}
  bool streams(Type) const override { return true; }
  Status value(Value&& v) override { return read_value(v, out_); }
  Status begin(Type type) override { return begin_filling(type, Type::array, out_); }
  Sink* item(std::string*, Status&) override { return items_.of(out_.emplace_back()); }

 private:
  std::vector<T>& out_;
  ItemSink<T> items_;
};

template <class T, class C>
class MapSink final : public Sink {
 public:
  explicit MapSink(std::map<std::string, T, C>& out) : out_(out) {}
  bool streams(Type) const override { return true; }
  Status value(Value&& v) override { return read_value(v, out_); }
  Status begin(Type type) override { return begin_filling(type, Type::object, out_); }
  // A repeated key starts again from a fresh value: the last one wins.
  Sink* item(std::string* key, Status&) override {
    return items_.of(out_.insert_or_assign(std::move(*key), T{}).first->second);
  }

 private:
  std::map<std::string, T, C>& out_;
  ItemSink<T> items_;
};

template <class T>
class OptionalSink final : public Sink {
 public:
  explicit OptionalSink(std::optional<T>& out) : out_(out) {}
  bool streams(Type) const override { return true; }
  Status value(Value&& v) override {
    if (v.is_null()) {
      out_.reset();
      return {};
    }
    return inner().value(std::move(v));
  }
  Status begin(Type type) override { return inner().begin(type); }
  Sink* item(std::string* key, Status& error) override { return inner_->item(key, error); }
  Status end() override { return inner_->end(); }

 private:
  Sink& inner() {
    inner_ = make_sink(out_.emplace());
    return *inner_;
  }
  std::optional<T>& out_;
  std::unique_ptr<Sink> inner_;
};

// A record in either of its forms, through its field table and the record rule.
class RecordSink final : public Sink {
 public:
  explicit RecordSink(Record record) : record_(std::move(record)), rule_(record_.name, record_.fields) {}
  bool streams(Type) const override { return true; }
  Status value(Value&& v) override { return read_record(v, record_); }
  Status begin(Type type) override {
    array_ = type == Type::array;
    return {};
  }
  Sink* item(std::string* key, Status& error) override;
  Status end() override { return array_ ? rule_.end_elements(elements_) : rule_.end_members(); }

 private:
  // A field without a sink of its own is read from its tree by the field's reader.
  class FieldSink final : public Sink {
   public:
    const Field* field = nullptr;
    Status value(Value&& v) override { return field->read(v); }
  };

  Record record_;
  RecordRule rule_;
  bool array_ = false;
  std::size_t elements_ = 0;
  FieldSink by_tree_;
  std::unique_ptr<Sink> child_;
};

template <class T>
std::unique_ptr<Sink> make_sink(T& target) {
  if constexpr (RecordType<T>) {
    return std::make_unique<RecordSink>(json_record(target));
  } else if constexpr (Streams<T>::value) {
    if constexpr (ItemShape<T>::value && requires { target.emplace_back(); })
      return std::make_unique<SequenceSink<typename T::value_type>>(target);
    else if constexpr (ItemShape<T>::value)
      return std::make_unique<MapSink<typename T::mapped_type, typename T::key_compare>>(target);
    else
      return std::make_unique<OptionalSink<typename T::value_type>>(target);
  } else {
    return std::make_unique<TreeSink<T>>(&target);
  }
}

template <class T>
std::unique_ptr<Sink> open_sink(void* target) {
  return make_sink(*static_cast<T*>(target));
}

template <class T>
Result<T> read_text(std::string_view text) {
  T out{};
  auto sink = make_sink(out);
  if (auto s = read_events(text, *sink); !s) return std::move(s).take_error();
  return out;
}

}  // namespace quellmark::json
