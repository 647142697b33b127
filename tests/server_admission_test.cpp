// Who gets in: the login pool apart from the nodes, each listener's limit per
// address (an IPv6 address counted by its /64), the trusted addresses, and
// the login's idle and whole time.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "apps/orvandiq-server/admission.h"

namespace {

using server::AddressKey;
using server::Admission;
using Verdict = server::Admission::Verdict;

// Checks the server's admission rules as plain calls, with no socket open. An address is first
// turned into the key it is counted under; Arrive then weighs the logins and nodes in use that the
// test gives it against the limits, and counts the caller under its listener and key; Leave takes
// one off again. These counts live in the Admission object, so within a test the order of the
// calls decides the verdicts. The login's deadline is worked out from made-up time points, so
// nothing waits.
struct KeyCase {
  const char* address;
  const char* key;
};

class AddressKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(AddressKeys, IPv4CountsByAddressIPv6ByItsSlash64) { EXPECT_EQ(AddressKey(GetParam().address), GetParam().key); }

// An IPv4 address written in IPv6's mapped form gets the key of the plain address, so one caller
// is not counted under two keys. The scope %eth0 is dropped before the /64 is cut, and text that
// is no address, such as "?", is its own key.
INSTANTIATE_TEST_SUITE_P(Addresses, AddressKeys,
                         ::testing::Values(KeyCase{"192.0.2.7", "192.0.2.7"},
                                           KeyCase{"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
                                           KeyCase{"2001:db8:1:2::1", "2001:db8:1:2::/64"}, KeyCase{"::1", "::/64"},
                                           KeyCase{"::ffff:192.0.2.7", "192.0.2.7"},
                                           KeyCase{"fe80::1%eth0", "fe80::/64"}, KeyCase{"?", "?"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(AddressBlocks, AreReadAsAddressesOrPrefixesPartedByCommas) {
  EXPECT_TRUE(server::ParseAddressBlocks("192.0.2.7"));
  EXPECT_TRUE(server::ParseAddressBlocks("192.0.2.0/24,2001:db8::/32,::1"));
  // IPv4 prefixes end at 32 and IPv6 ones at 128, so 33 and 129 are just over the edge. An empty
  // item beside a comma spoils the whole list instead of being skipped.
  for (const char* bad :
       {"", "bbs.example", "192.0.2.0/33", "2001:db8::/129", "192.0.2.7,", ",192.0.2.7", "1.2.3.4/x"}) {
    EXPECT_FALSE(server::ParseAddressBlocks(bad)) << bad;
  }
}

TEST(Admission, ALoginTakesNoNodeAndAFullPoolOrFullNodesTurnTheNextAway) {
  // Three logins, two nodes, and 0 for no limit per address. A count equal to its limit is already
  // full: 2 logins with 1 node in use get in, 3 logins or 2 nodes do not.
  Admission admission(3, 2, {0}, {});
  EXPECT_EQ(admission.Arrive(0, "192.0.2.1", 0, 0), Verdict::kTaken);
  EXPECT_EQ(admission.Arrive(0, "192.0.2.2", 2, 1), Verdict::kTaken) << "callers at the prompt hold no line";
  EXPECT_EQ(admission.Arrive(0, "192.0.2.3", 3, 0), Verdict::kLoginsFull);
  EXPECT_EQ(admission.Arrive(0, "192.0.2.3", 0, 2), Verdict::kNodesFull) << "a name would be given for nothing";
}

TEST(Admission, EachListenerHasItsOwnLimitPerAddressAndTrustedAddressesHaveNone) {
  const std::vector<server::AddressBlock> trusted = *server::ParseAddressBlocks("198.51.100.0/24,2001:db8:9::/48");
  Admission admission(100, 100, {2, 0}, trusted);  // telnet 2, rlogin no limit
  EXPECT_EQ(admission.Arrive(0, "192.0.2.1", 0, 0), Verdict::kTaken);
  EXPECT_EQ(admission.Arrive(0, "192.0.2.1", 0, 0), Verdict::kTaken);
  EXPECT_EQ(admission.Arrive(0, "192.0.2.1", 0, 0), Verdict::kTooManyFromAddress);
  // The refused third arrival is not counted, so one Leave (2 to 1) is enough to let the next
  // caller in.
  EXPECT_EQ(admission.From(0, "192.0.2.1"), 2);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(admission.Arrive(1, "192.0.2.1", 0, 0), Verdict::kTaken) << i;
  admission.Leave(0, "192.0.2.1");
  EXPECT_EQ(admission.Arrive(0, "192.0.2.1", 0, 0), Verdict::kTaken) << "a place came free";
  // A board that links its callers from one address.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(admission.Arrive(0, "198.51.100.9", 0, 0), Verdict::kTaken) << i;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(admission.Arrive(0, "2001:db8:9:1::5", 0, 0), Verdict::kTaken) << i;
  EXPECT_EQ(admission.From(0, "198.51.100.9"), 0);
  // A trusted caller was not counted on arrival, so its leaving must not lower the count of
  // another address.
  admission.Leave(0, "198.51.100.9");
  EXPECT_EQ(admission.From(0, "192.0.2.1"), 2);
}

TEST(Admission, AnIPv6CallerCannotSidestepTheLimitWithNewAddressesOfItsBlock) {
  Admission admission(100, 100, {2}, {});
  EXPECT_EQ(admission.Arrive(0, "2001:db8:1:2::1", 0, 0), Verdict::kTaken);
  EXPECT_EQ(admission.Arrive(0, "2001:db8:1:2::2", 0, 0), Verdict::kTaken);
  // This address differs from the first two below its first 64 bits, so it is the third under one
  // key.
  EXPECT_EQ(admission.Arrive(0, "2001:db8:1:2:ffff::3", 0, 0), Verdict::kTooManyFromAddress);
  EXPECT_EQ(admission.Arrive(0, "2001:db8:1:3::1", 0, 0), Verdict::kTaken) << "the next /64 is another household";
}

TEST(LoginDeadline, IsTheIdleTimeAfterTheLastKeyOrTheWholeTimeAfterTheConnect) {
  using std::chrono::seconds;
  // The pair holds the connect and the last key; the earlier end wins. A key at 10 gives min(10 +
  // 15, 30) = 25, a key at 20 gives min(20 + 15, 30) = 30.
  const auto t0 = server::LoginTimes::Clock::time_point{} + seconds(1000);
  EXPECT_EQ(server::LoginDeadline({t0, t0}, seconds(15), seconds(30)), t0 + seconds(15))
      << "no key: idle from the connect";
  EXPECT_EQ(server::LoginDeadline({t0, t0 + seconds(10)}, seconds(15), seconds(30)), t0 + seconds(25));
  EXPECT_EQ(server::LoginDeadline({t0, t0 + seconds(20)}, seconds(15), seconds(30)), t0 + seconds(30))
      << "keys do not make the login last past its whole time";
}

}  // namespace
