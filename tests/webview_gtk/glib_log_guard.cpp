// Every test of this program fails on a GTK or GLib critical or warning: GTK reports a misused
// widget (one destroyed twice, a call on a freed object) only as such a message and carries
// on, so without this a fault of ours would pass unseen. The messages still reach stderr.
#include <glib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// What the display stack says under Xvfb whatever the program does: no accessibility bus and
// no tray host to talk to.
constexpr const char* kNotOurs[] = {
    "AT-SPI",
    "Unable to get the session bus",
};

GLogWriterOutput fail_on_complaints(GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
    std::string domain = "(no domain)", message;
    for (gsize i = 0; i < n; ++i) {
      const char* value = fields[i].length < 0 ? static_cast<const char*>(fields[i].value) : nullptr;
      if (!value) continue;
      if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = value;
      if (std::strcmp(fields[i].key, "MESSAGE") == 0) message = value;
    }
    bool ours = true;
    for (const char* text : kNotOurs) ours = ours && message.find(text) == std::string::npos;
    if (ours)
      ADD_FAILURE() << domain << (level & G_LOG_LEVEL_WARNING ? " warning: " : " critical: ") << message;
  }
  return g_log_writer_default(level, fields, n, nullptr);
}

class GlibLogGuard : public ::testing::Environment {
 public:
  void SetUp() override { g_log_set_writer_func(fail_on_complaints, nullptr, nullptr); }
};

const auto* const kGuard = ::testing::AddGlobalTestEnvironment(new GlibLogGuard);

}  // namespace
