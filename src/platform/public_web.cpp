/*
 * Decides whether a host name or a socket address may be reached as part of the public web. A host
 * name is split into dot-separated labels and judged by their count and by its last label. An
 * address is reduced to an IPv4 number in host order, or to an IPv6 address, and tested against
 * the non-public ranges. Text forms are first parsed by inet_pton into a socket address and passed
 * to the same check.
 */
#include "platform/public_web.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "base/text.hpp"

namespace quellmark {

namespace {

bool all_of(std::string_view s, std::string_view set) {
  return s.find_first_not_of(set) == std::string_view::npos;
}

// A label that a URL parser reads as part of an IPv4 address: decimal (octal with a leading
// 0) or hexadecimal after "0x".
bool number_label(std::string_view label) {
  // An empty rest after "0x" also counts as a number, so a top label "0x" is refused; "7f" without
  // the prefix holds letters and is left as a name.
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X'))
    return all_of(label.substr(2), "0123456789abcdefABCDEF");
  return all_of(label, "0123456789");
}

bool public_v4(std::uint32_t a) {
  const std::uint32_t top = a >> 24;
  if (top == 0 || top == 127 || top == 10) return false;  // unspecified ("this network"), loopback, private
  if ((a >> 20) == 0xAC1) return false;                   // 172.16.0.0/12, private
  if ((a >> 16) == 0xC0A8) return false;                  // 192.168.0.0/16, private
  if ((a >> 16) == 0xA9FE) return false;                  // 169.254.0.0/16, link-local
  return true;
}

}  // namespace

bool public_host_name(std::string_view host) {
  // Colons and brackets mark an IPv6 literal or a host with a port, and either refuses the host.
  if (host.empty() || host.find_first_of(":[]") != std::string_view::npos) return false;
  if (host.back() == '.') host.remove_suffix(1);
  int labels = 0;
  std::string_view top;
  for (std::string_view rest = host;;) {
    const auto dot = rest.find('.');
    top = rest.substr(0, dot);
    // Empty labels ("a..b", ".a") are refused; when the loop ends, top holds the last label.
    if (top.empty()) return false;
    ++labels;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  // A single label such as "localhost" fails the count; names under it, such as "a.localhost",
  // fail the last-label test.
  return labels >= 2 && ascii_lower(top) != "localhost" && !number_label(top);
}

bool public_address(const sockaddr* address) {
  if (address == nullptr) return false;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    // ntohl puts the first octet in the top byte, which the shifts in public_v4 expect.
    return public_v4(ntohl(v4->sin_addr.s_addr));
  }
  if (address->sa_family != AF_INET6) return false;
  const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    std::uint32_t v4 = 0;
    // The last 4 bytes of a v4-mapped address carry the IPv4 address in network order.
    std::memcpy(&v4, a.s6_addr + 12, 4);
    return public_v4(ntohl(v4));
  }
  const bool unique_local = (a.s6_addr[0] & 0xfe) == 0xfc;  // fc00::/7, private
  return !(IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a) || IN6_IS_ADDR_LINKLOCAL(&a) ||
           IN6_IS_ADDR_SITELOCAL(&a) || unique_local);
}

bool public_address(std::string_view text) {
  const std::string s(text);
  sockaddr_in v4{};
  if (::inet_pton(AF_INET, s.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    return public_address(reinterpret_cast<const sockaddr*>(&v4));
  }
  sockaddr_in6 v6{};
  if (::inet_pton(AF_INET6, s.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    return public_address(reinterpret_cast<const sockaddr*>(&v6));
  }
  return false;
}

}  // namespace quellmark
