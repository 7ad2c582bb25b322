// The authentication layer of the stand-in: e-mailed one-time codes and sign-in links (kept for
// the test to read instead of being mailed), verification by code, by the link's token hash and
// by following the link, the current user, and refresh tokens that rotate. Users are rows of
// auth.users (their profiles come from the schema's trigger); tokens are opaque random texts
// that the stand-in maps back to their user.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "standin/pg.hpp"
#include "standin/rest.hpp"

namespace standin {

struct AuthSettings {
  std::string base_url;  // where the stand-in listens, for the links it mails
  std::string site_url;  // where a followed link sends the browser
  std::int64_t expires_in = 3600;
};

class Auth {
 public:
  Auth(Database& db, AuthSettings settings) : db_(db), settings_(std::move(settings)) {}

  Answer send_code(const std::string& body);
  Answer verify(const std::string& body);
  // A followed sign-in link: a redirect to the site with the new session in the fragment.
  Answer follow_link(const std::string& token, const std::string& type, const std::string& redirect_to);
  Answer user(const std::string& bearer);
  Answer token(const std::string& grant_type, const std::string& body);

  // The REST caller a bearer token stands for: none with the error to answer.
  std::optional<Caller> caller(const std::string& bearer, const std::string& public_key, Answer& refused);

  // For the test: the last mail sent to an address ({"code","token_hash","link"}), none when
  // nothing was sent; and every access token of an address made to count as expired.
  std::optional<std::string> mail(const std::string& email);
  void expire(const std::string& email);

 private:
  struct Mail {
    std::string code;
    std::string token_hash;
    std::int64_t sent_at = 0;
    bool used = false;
  };
  struct Session {
    std::string user_id;
    std::string email;
    std::int64_t expires_at = 0;
  };
  struct Refresh {
    std::string user_id;
    std::string email;
    bool used = false;
  };

  // A new session of the user: tokens stored, the sign-in answer's JSON.
  std::string issue(const std::string& user_id, const std::string& email);
  std::string user_json(const std::string& user_id, const std::string& email) const;
  std::optional<std::string> user_id_of(const std::string& email);

  Database& db_;
  AuthSettings settings_;
  std::mutex mu_;
  std::map<std::string, Mail> mails_;         // by address
  std::map<std::string, Session> sessions_;   // by access token
  std::map<std::string, Refresh> refreshes_;  // by refresh token
};

// Auth-service errors: {"code","error_code","msg"}.
Answer auth_error(int status, const std::string& error_code, const std::string& msg);

}  // namespace standin
