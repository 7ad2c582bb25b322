// Owning handles for what GLib hands out: each releases its value once, when it goes out of
// scope, so that no early return leaks a reference and none is dropped twice.
#pragma once

#include <glib-object.h>

#include <memory>

namespace quellmark {

template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* p) const {
    Release(p);
  }
};

// One reference of ours to a GObject (widgets, streams, loaders, responses, indicators ...).
template <class T>
using GObjectRef = std::unique_ptr<T, ReleaseWith<g_object_unref>>;

using GBytesRef = std::unique_ptr<GBytes, ReleaseWith<g_bytes_unref>>;
using GErrorRef = std::unique_ptr<GError, ReleaseWith<g_error_free>>;

inline void free_object_list(GList* list) {
  g_list_free_full(list, g_object_unref);
}
inline void free_text_list(GSList* list) {
  g_slist_free_full(list, g_free);
}
// A list that holds a reference to each of its objects.
using GObjectList = std::unique_ptr<GList, ReleaseWith<free_object_list>>;
// A list of texts allocated with g_malloc.
using GTextList = std::unique_ptr<GSList, ReleaseWith<free_text_list>>;

// The error a GLib call may set through `out()`, freed with the slot.
class GErrorSlot {
 public:
  GErrorSlot() = default;
  GErrorSlot(const GErrorSlot&) = delete;
  GErrorSlot& operator=(const GErrorSlot&) = delete;
  ~GErrorSlot() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  // The message, or `fallback` when no error was set.
  const char* message_or(const char* fallback) const { return error_ ? error_->message : fallback; }

 private:
  GError* error_ = nullptr;
};

}  // namespace quellmark
