// The public web, for requests whose address a web page can steer (the page check follows the
// redirects of pages that anyone writes): nothing inside the machine or its network may be
// reached through them.
#pragma once

#include <sys/socket.h>

#include <string_view>

namespace quellmark {

// A host given by a name of two labels or more (one final dot allowed), not by an address:
// no IPv6 literal, no IPv4 address in any form a URL parser accepts (127.0.0.1, 127.1,
// 2130706433, 0x7f.1, 0177.0.0.1: a top label that is a number), and no loopback name
// ("localhost", with or without the final dot, and the names under it).
bool public_host_name(std::string_view host);

// An address a connection may go to: not loopback, private, link-local or unspecified
// (IPv4 inside IPv6 judged as IPv4). Families other than IPv4 and IPv6 are refused.
bool public_address(const sockaddr* address);
// The same for an address's text ("10.0.0.1", "fe80::1"); false when it is none.
bool public_address(std::string_view text);

}  // namespace quellmark
