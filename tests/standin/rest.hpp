// The REST layer of the stand-in: requests under /rest/v1/ mapped onto SQL run as the caller,
// answered with the statuses and bodies the hosted REST server gives.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standin/pg.hpp"

namespace standin {

struct Answer {
  int status = 200;
  std::string body;  // empty: no body
  std::vector<std::pair<std::string, std::string>> headers;
};

// An error in the REST server's shape: {"code","details","hint","message"}.
Answer rest_error(int status, const std::string& code, const std::string& message,
                  const std::optional<std::string>& details = std::nullopt,
                  const std::optional<std::string>& hint = std::nullopt);

struct RestRequest {
  std::string method;
  std::string path;   // after /rest/v1/
  std::string query;  // raw, still percent-encoded
  std::string prefer;
  std::string content_type;
  std::string body;
};

// One request as `caller`; shapes the stand-in does not know are refused with a 400.
Answer handle_rest(Database& db, const Caller& caller, const RestRequest& req);

// Percent-decoding of a query's part ("+" is a space, as the REST server reads queries).
std::string query_decode(const std::string& text);

}  // namespace standin
