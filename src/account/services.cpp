// Until the back-end client lands, nobody is signed in and nothing is queued or sent.
#include "account/services.hpp"

namespace quellmark {

bool is_signed_in(App&) { return false; }
void enqueue_op(const Op&) {}
void spawn_sync(App&) {}
bool has_cached_partner(App&) { return false; }
void mark_profile_refresh_due(App&) {}

}  // namespace quellmark
