// Signed in for as long as it lives: the back-end settings in the environment and an
// account in account.json of the current HOME. Make it before anything of the test reads
// either (the account state loads the file on its first use).
#pragma once

#include <cstdlib>
#include <string>

#include "account/store.hpp"

namespace quellmark::testing {

struct SignedIn {
  // Nobody answers at the default address: what a test sends fails as offline and stays
  // queued.
  explicit SignedIn(const std::string& url = "http://127.0.0.1:9") {
    ::setenv("QUELLMARK_SUPABASE_URL", url.c_str(), 1);
    ::setenv("QUELLMARK_SUPABASE_ANON_KEY", "anon-key", 1);
    ::setenv("no_proxy", "127.0.0.1", 1);
    save_account(Account{"user-1", "bob@example.com", "access-1", "refresh-1", 4'000'000'000, std::nullopt});
  }
  ~SignedIn() {
    ::unsetenv("QUELLMARK_SUPABASE_URL");
    ::unsetenv("QUELLMARK_SUPABASE_ANON_KEY");
  }
  SignedIn(const SignedIn&) = delete;
  SignedIn& operator=(const SignedIn&) = delete;
};

}  // namespace quellmark::testing
