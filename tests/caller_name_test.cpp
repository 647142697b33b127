// The two rules a caller's name is taken by, side by side on the same
// names: a host's name is always made fit for the door, a name the caller
// gives the server is refused when it cannot be one.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bridge/caller_name.h"
#include "tests/support/case_names.h"

namespace {

using testing_support::NameByWhat;

struct TwoRulesCase {
  const char* what;
  std::string given;                   // CP437, as the server's prompt and a host's CP437 drop file give it
  std::string fitted;                  // DoorCallerName
  std::optional<std::string> checked;  // CheckedCallerName
  const char* why = "";                // why CheckedCallerName refuses it
};

class CallerNameRules : public ::testing::TestWithParam<TwoRulesCase> {};

TEST_P(CallerNameRules, FitAHostsNameAndCheckACallersOwn) {
  const TwoRulesCase& c = GetParam();
  EXPECT_EQ(bridge::DoorCallerName(c.given), c.fitted);
  std::string why;
  EXPECT_EQ(bridge::CheckedCallerName(c.given, &why), c.checked);
  if (!c.checked) {
    EXPECT_EQ(why, c.why);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CallerNameRules,
    ::testing::Values(TwoRulesCase{"a plain name", "Ada Lovelace", "Ada Lovelace", "Ada Lovelace"},
                      TwoRulesCase{"spaces at the ends", "  Ada  ", "Ada", "Ada"},
                      TwoRulesCase{"CP437 letters", "J\x81rgen", "J\x81rgen", "J\x81rgen"},
                      TwoRulesCase{"a line end", "Ada\r\nX", "Ada??X", std::nullopt, "it holds a control character"},
                      TwoRulesCase{"an escape", "\x1b[2JAda", "?[2JAda", std::nullopt, "it holds a control character"},
                      TwoRulesCase{"the PC's blank", "Ada\xFF", "Ada\xFF", std::nullopt,
                                   "it holds a control character"},
                      TwoRulesCase{"nothing but spaces", "   ", "", std::nullopt, "it is empty"},
                      TwoRulesCase{"25 characters", std::string(25, 'N'), std::string(25, 'N'), std::string(25, 'N')},
                      TwoRulesCase{"26 characters", std::string(26, 'N'), std::string(26, 'N'), std::nullopt,
                                   "it is longer than 25 characters"},
                      TwoRulesCase{"past the door's 255", std::string(300, 'N'), std::string(255, 'N'), std::nullopt,
                                   "it is longer than 25 characters"}),
    NameByWhat{});

TEST(CallerNameRules, NoByteAHostMayGiveActsOnAScreen) {
  for (int b = 0; b < 0x100; ++b) {
    const std::string fitted = bridge::DoorCallerName(std::string("A") + static_cast<char>(b) + "B");
    ASSERT_EQ(fitted.size(), 3u) << b;
    const auto middle = static_cast<std::uint8_t>(fitted[1]);
    EXPECT_TRUE(bridge::PrintableInName(middle) || middle == 0xFF) << b << " became " << int{middle};
  }
}

TEST(CallerNameRules, ADoorNetworksTagIsNoPartOfTheName) {
  EXPECT_EQ(bridge::NameAfterTag("[BBSNET]Ada"), "Ada");
  EXPECT_EQ(bridge::NameAfterTag("Ada"), "Ada");
  EXPECT_EQ(bridge::NameAfterTag("[unclosed Ada"), "[unclosed Ada");
}

}  // namespace
