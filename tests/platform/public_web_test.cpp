/*
 * Table tests for public_host_name and public_address. Host names are expected to pass only as
 * dotted names with no empty label, that are not loopback names, numeric IPv4 in any spelling,
 * IPv6 literals or names with a port. Addresses are expected to fail in the unspecified, loopback,
 * private, link-local and unique-local ranges, also when an IPv4 address is mapped into IPv6, and
 * to pass otherwise.
 */
#include "platform/public_web.hpp"

#include <gtest/gtest.h>

namespace quellmark {
namespace {

TEST(PublicWeb, HostNames) {
  struct Case {
    const char* host;
    bool ok;
  } cases[] = {
      {"example.org", true},
      {"www.example.org.", true},
      {"a-b_c.example", true},
      {"xn--bcher-kva.de", true},
      {"1password.com", true},
      {"0xdead.example", true},  // a number elsewhere than the top label is a name
      {"", false},
      {".", false},
      {"intranet", false},
      {"intranet.", false},
      {"a..b", false},
      {".example.org", false},
      {"example.org..", false},
      // loopback names
      {"localhost", false},
      {"localhost.", false},
      {"LocalHost.", false},
      {"db.localhost", false},
      {"db.localhost.", false},
      // IPv4 in every form a URL parser takes, IPv6 with or without brackets
      {"127.0.0.1", false},
      {"127.0.0.1.", false},
      {"169.254.169.254", false},
      {"8.8.8.8", false},
      {"127.1", false},
      {"2130706433", false},
      {"0x7f000001", false},
      {"0x7f.1", false},
      {"0177.0.0.1", false},
      {"127.0.0.0x1", false},
      {"1.2.3.0X", false},
      {"[::1]", false},
      {"::1", false},
      {"[::ffff:127.0.0.1]", false},
      {"example.org:443", false},
  };
  // Each failure names its host, so one bad case does not hide the rest.
  for (const auto& c : cases) EXPECT_EQ(public_host_name(c.host), c.ok) << c.host;
}

TEST(PublicWeb, Addresses) {
  struct Case {
    const char* address;
    bool ok;
  } cases[] = {
      {"93.184.216.34", true},
      {"8.8.8.8", true},
      {"172.32.0.1", true},
      {"172.15.255.255", true},
      {"192.169.0.1", true},
      {"169.255.0.1", true},
      {"11.0.0.1", true},
      {"2606:4700::1111", true},
      {"::ffff:8.8.8.8", true},
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"127.0.0.1", false},
      {"127.255.255.254", false},
      {"10.0.0.1", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.168.1.1", false},
      {"169.254.169.254", false},
      {"::", false},
      {"::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:169.254.169.254", false},
      {"not an address", false},
  };
  // A text that is no address at all is expected to be refused, not to throw.
  for (const auto& c : cases) EXPECT_EQ(public_address(std::string_view(c.address)), c.ok) << c.address;
}

}  // namespace
}  // namespace quellmark
