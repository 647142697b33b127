// Which pages may open the door's WebSocket: origins are compared as a
// browser means them, and by default only the page at the address the
// browser asked for is let in.
#include "net/web/web_origin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

// The text given and the form expected, with the label used for the test's name.
struct OriginCase {
  const char* what;
  std::string origin;
  std::string normalised;  // empty: no origin at all
};

class Origins : public ::testing::TestWithParam<OriginCase> {};

TEST_P(Origins, AreWrittenInTheFormTheyAreComparedIn) {
  EXPECT_EQ(net::NormalisedOrigin(GetParam().origin), GetParam().normalised);
}

// The default port is dropped only for its own scheme: 443 goes from https but stays on http.
// Ports are compared as numbers, so 08080 becomes 8080. Whatever is not just scheme, host and port
// gives an empty string, even a single slash at the end, as an origin has no path.
INSTANTIATE_TEST_SUITE_P(
    Cases, Origins,
    ::testing::Values(
        OriginCase{"as a browser sends it", "https://bbs.example", "https://bbs.example"},
        OriginCase{"scheme and host in any case", "HTTPS://BBS.Example", "https://bbs.example"},
        OriginCase{"the default port written out", "https://bbs.example:443", "https://bbs.example"},
        OriginCase{"http's default port", "http://bbs.example:80", "http://bbs.example"},
        OriginCase{"another port is kept", "https://bbs.example:8443", "https://bbs.example:8443"},
        OriginCase{"443 on http is no default", "http://bbs.example:443", "http://bbs.example:443"},
        OriginCase{"a port with leading zeros", "http://bbs.example:08080", "http://bbs.example:8080"},
        OriginCase{"an IPv6 host", "http://[::1]:8080", "http://[::1]:8080"},
        OriginCase{"a sandboxed page", "null", ""}, OriginCase{"no scheme", "bbs.example", ""},
        OriginCase{"another scheme", "file://bbs.example", ""}, OriginCase{"a path", "https://bbs.example/", ""},
        OriginCase{"a user", "https://ada@bbs.example", ""}, OriginCase{"an empty port", "https://bbs.example:", ""},
        OriginCase{"a port that is no number", "https://bbs.example:x1", ""}, OriginCase{"no host", "https://", ""}),
    testing_support::NameByWhat());

struct RuleCase {
  const char* what;
  const char* origin;  // nullptr: no Origin header
  const char* host;    // nullptr: no Host header
  // Empty means the rule of the Host's own page applies; any entry replaces that rule and does not
  // add to it.
  std::vector<std::string> allowed;
  bool let;
};

class OriginRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(OriginRule, LetsInThePageItsOwnOrTheListed) {
  const RuleCase& c = GetParam();
  // These strings only give the pointers below something to point to. A missing header is told by
  // nullptr, which is not the same as a header with an empty value.
  const std::string origin = c.origin ? c.origin : "";
  const std::string host = c.host ? c.host : "";
  EXPECT_EQ(net::OriginAllowed(c.origin ? &origin : nullptr, c.host ? &host : nullptr, c.allowed), c.let);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OriginRule,
    ::testing::Values(
        RuleCase{"the page at the Host", "http://127.0.0.1:8080", "127.0.0.1:8080", {}, true},
        RuleCase{"behind TLS on the default port", "https://bbs.example", "bbs.example", {}, true},
        RuleCase{"the default port on one side only", "https://BBS.example:443", "bbs.example", {}, true},
        RuleCase{"the Host's default port for the page's scheme", "https://bbs.example", "bbs.example:443", {}, true},
        RuleCase{"another port of the same host", "https://bbs.example:8443", "bbs.example", {}, false},
        RuleCase{"another site", "https://elsewhere.example", "bbs.example", {}, false},
        RuleCase{"a site that ends like it", "https://evilbbs.example", "bbs.example", {}, false},
        RuleCase{"no Host to compare with", "https://bbs.example", nullptr, {}, false},
        RuleCase{"a sandboxed page", "null", "bbs.example", {}, false},
        RuleCase{"no browser at all", nullptr, "bbs.example", {}, true},
        RuleCase{"a listed origin, the Host aside",
                 "https://www.bbs.example",
                 "127.0.0.1:8080",
                 {"https://bbs.example", "https://www.bbs.example"},
                 true},
        RuleCase{"the Host's own page when a list is given",
                 "http://127.0.0.1:8080",
                 "127.0.0.1:8080",
                 {"https://bbs.example"},
                 false},
        RuleCase{"no Origin when a list is given", nullptr, "bbs.example", {"https://bbs.example"}, false}),
    testing_support::NameByWhat());

}  // namespace
