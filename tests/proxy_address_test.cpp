// The caller's address behind a reverse proxy: taken from X-Forwarded-For or
// Forwarded only when the peer is a trusted proxy, and only as far back as
// the trusted proxies reach, so a client cannot name itself anybody.
#include "apps/orvandiq-server/proxy_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

// One request as the server meets it: the peer that connected, the header lines it sent and the
// caller's address to be worked out from both. The headers must be whole lines, each with its own
// \r\n, because the test puts them straight before the blank line that ends the request; an empty
// string leaves Host alone.
struct CallerCase {
  const char* what;
  std::string peer;
  std::string headers;
  std::string caller;
};

class CallerBehindAProxy : public ::testing::TestWithParam<CallerCase> {};

TEST_P(CallerBehindAProxy, IsTheFirstHopNoTrustedProxyAdded) {
  const CallerCase& c = GetParam();
  std::vector<std::string> trusted;
  std::string error;
  ASSERT_TRUE(server::ParseTrustedProxies("127.0.0.1,::1,10.0.0.2", trusted, error)) << error;
  net::HttpRequest request;
  ASSERT_TRUE(net::ParseHttpRequest("GET /ws HTTP/1.1\r\nHost: bbs.example\r\n" + c.headers + "\r\n", request));
  EXPECT_EQ(server::CallerAddress(c.peer, request, trusted), c.caller);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallerBehindAProxy,
    ::testing::Values(
        CallerCase{"a proxy's X-Forwarded-For", "127.0.0.1", "X-Forwarded-For: 198.51.100.7\r\n", "198.51.100.7"},
        CallerCase{"what the client wrote stands left of it", "127.0.0.1",
                   "X-Forwarded-For: 203.0.113.66, 198.51.100.7\r\n", "198.51.100.7"},
        CallerCase{"through two trusted proxies", "127.0.0.1", "X-Forwarded-For: 198.51.100.7, 10.0.0.2\r\n",
                   "198.51.100.7"},
        CallerCase{"the header on two lines", "127.0.0.1",
                   "X-Forwarded-For: 203.0.113.66\r\nX-Forwarded-For: 198.51.100.7\r\n", "198.51.100.7"},
        CallerCase{"an address with its port", "127.0.0.1", "X-Forwarded-For: 198.51.100.7:51234\r\n", "198.51.100.7"},
        CallerCase{"IPv6", "::1", "X-Forwarded-For: 2001:DB8::17\r\n", "2001:db8::17"},
        CallerCase{"IPv6 in brackets with its port", "127.0.0.1", "X-Forwarded-For: [2001:db8::17]:4711\r\n",
                   "2001:db8::17"},
        CallerCase{"IPv4 written in IPv6", "::ffff:127.0.0.1", "X-Forwarded-For: ::ffff:198.51.100.7\r\n",
                   "198.51.100.7"},
        CallerCase{"Forwarded", "127.0.0.1", "Forwarded: for=198.51.100.7;proto=https;by=10.0.0.2\r\n", "198.51.100.7"},
        CallerCase{"Forwarded, quoted IPv6 with its port", "127.0.0.1",
                   "Forwarded: for=203.0.113.66, for=\"[2001:db8:cafe::17]:4711\"\r\n", "2001:db8:cafe::17"},
        CallerCase{"Forwarded's parameters in any case and order", "127.0.0.1",
                   "Forwarded: proto=https;For=198.51.100.7\r\n", "198.51.100.7"},
        CallerCase{"X-Forwarded-For before Forwarded", "127.0.0.1",
                   "Forwarded: for=203.0.113.66\r\nX-Forwarded-For: 198.51.100.7\r\n", "198.51.100.7"},
        CallerCase{"a hop that names nobody stops at the proxy", "127.0.0.1",
                   "Forwarded: for=198.51.100.7, for=unknown\r\n", "127.0.0.1"},
        CallerCase{"garbage stops at the proxy", "127.0.0.1", "X-Forwarded-For: 198.51.100.7, not-an-address\r\n",
                   "127.0.0.1"},
        CallerCase{"an obfuscated name after a trusted hop", "127.0.0.1", "Forwarded: for=_hidden, for=10.0.0.2\r\n",
                   "10.0.0.2"},
        CallerCase{"a trusted proxy that says nothing", "127.0.0.1", "", "127.0.0.1"},
        CallerCase{"every hop trusted", "127.0.0.1", "X-Forwarded-For: 10.0.0.2, ::1\r\n", "10.0.0.2"},
        CallerCase{"a peer that is no trusted proxy names itself", "198.51.100.9", "X-Forwarded-For: 203.0.113.66\r\n",
                   "198.51.100.9"}),
    testing_support::NameByWhat());

TEST(TrustedProxies, AreIpAddressesPartedByCommas) {
  std::vector<std::string> proxies;
  std::string error;
  EXPECT_TRUE(server::ParseTrustedProxies("127.0.0.1,[::1],::FFFF:10.0.0.2", proxies, error)) << error;
  EXPECT_EQ(proxies, (std::vector<std::string>{"127.0.0.1", "::1", "10.0.0.2"}));
  // One bad entry fails the whole list, so a comma at the end, which leaves an empty entry, is
  // refused as a host name or a network range is.
  for (const char* wrong : {"", "localhost", "127.0.0.1,", "10.0.0.0/8", "127.0.0.1;::1"}) {
    std::vector<std::string> none;
    EXPECT_FALSE(server::ParseTrustedProxies(wrong, none, error)) << wrong;
    EXPECT_NE(error.find("--trusted-proxy"), std::string::npos) << wrong;
  }
}

}  // namespace
