// The order build --interleave gives a bank: categories in turns by their
// sizes, questions that give each other away kept apart, the same every time.
#include "tools/orvq/interleave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/question_record_slots.h"

namespace {

using namespace questions;
using testing_support::SetSlot;
using testing_support::SimpleRecord;

// A question of category `c`, number `i`, its words its own unless `shared` is given.
RecordBytes Question(std::size_t c, std::size_t i, const std::string& shared = "") {
  std::string tag = "c";
  tag.append(std::to_string(c)).append("q").append(std::to_string(i));
  RecordBytes r = SimpleRecord('1', "What is " + tag + (shared.empty() ? "" : " " + shared) + "?");
  for (std::size_t k = 0; k < 4; ++k) SetSlot(r, 2 + k, tag + "answer" + std::to_string(k));
  return r;
}

std::vector<std::vector<RecordBytes>> Bank(const std::vector<std::size_t>& sizes) {
  std::vector<std::vector<RecordBytes>> bank(sizes.size());
  for (std::size_t c = 0; c < sizes.size(); ++c) {
    for (std::size_t i = 0; i < sizes[c]; ++i) bank[c].push_back(Question(c, i));
  }
  return bank;
}

std::size_t Apart(std::size_t a, std::size_t b, std::size_t n) {
  const std::size_t d = a > b ? a - b : b - a;
  return std::min(d, n - d);
}

TEST(Interleave, EveryQuestionOnceAndTheCategoriesInTurns) {
  const std::vector<std::size_t> sizes = {120, 80, 95, 101, 83, 90, 87, 99, 85};
  const std::vector<BankPlace> order = InterleavedOrder(Bank(sizes));
  std::set<std::pair<std::size_t, std::size_t>> seen;
  for (const BankPlace& p : order) EXPECT_TRUE(seen.insert({p.category, p.index}).second);
  std::size_t total = 0;
  for (std::size_t n : sizes) total += n;
  ASSERT_EQ(order.size(), total);
  for (std::size_t i = 0; i < total; ++i) {
    // No category twice in a row, across the end too; every run of 20 meets all nine.
    EXPECT_NE(order[i].category, order[(i + 1) % total].category) << i;
    std::set<std::size_t> met;
    for (std::size_t k = 0; k < 20; ++k) met.insert(order[(i + k) % total].category);
    EXPECT_EQ(met.size(), sizes.size()) << "from " << i;
  }
  // Without reasons to part them, a category's questions keep their order.
  for (std::size_t c = 0; c < sizes.size(); ++c) {
    std::size_t next = 0;
    for (const BankPlace& p : order) {
      if (p.category != c) continue;
      EXPECT_EQ(p.index, next++);
    }
  }
}

TEST(Interleave, QuestionsThatGiveEachOtherAwayStandApart) {
  // Of 500 questions, a word in 5 or fewer is a key word.
  std::vector<std::vector<RecordBytes>> bank = Bank({100, 100, 100, 100, 100});
  // Four questions in a row of one category on cricket, and two of others on one answer.
  for (std::size_t i = 10; i < 14; ++i) bank[0][i] = Question(0, i, "cricket");
  SetSlot(bank[1][5], 3, "Commodore");
  bank[1][5][kRightAnswerOffset] = '2';
  SetSlot(bank[2][5], 4, "Commodore");
  bank[2][5][kRightAnswerOffset] = '3';
  const std::vector<BankPlace> order = InterleavedOrder(bank);
  std::vector<std::size_t> cricket, commodore;
  for (std::size_t place = 0; place < order.size(); ++place) {
    const BankPlace& p = order[place];
    if (p.category == 0 && p.index >= 10 && p.index < 14) cricket.push_back(place);
    if ((p.category == 1 || p.category == 2) && p.index == 5) commodore.push_back(place);
  }
  ASSERT_EQ(cricket.size(), 4u);
  for (std::size_t a = 0; a < cricket.size(); ++a) {
    for (std::size_t b = a + 1; b < cricket.size(); ++b)
      EXPECT_GE(Apart(cricket[a], cricket[b], order.size()), kKeepApart);
  }
  ASSERT_EQ(commodore.size(), 2u);
  EXPECT_GE(Apart(commodore[0], commodore[1], order.size()), kKeepApart);
  // A word in most of the bank's questions gives nothing away.
  bank = Bank({60, 60, 60, 60, 60});
  for (std::size_t c = 0; c < bank.size(); ++c) {
    for (std::size_t i = 0; i < bank[c].size(); ++i) bank[c][i] = Question(c, i, "famous");
  }
  const std::vector<BankPlace> plain = InterleavedOrder(bank);
  for (std::size_t place = 0; place < plain.size(); ++place) EXPECT_EQ(plain[place].index, place / 5);
}

TEST(Interleave, TheSameBankGivesTheSameOrder) {
  std::vector<std::vector<RecordBytes>> bank = Bank({40, 33, 47});
  for (std::size_t i = 0; i < 40; i += 3) bank[0][i] = Question(0, i, i % 2 ? "zebra" : "okapi");
  const std::vector<BankPlace> first = InterleavedOrder(bank);
  const std::vector<BankPlace> second = InterleavedOrder(bank);
  ASSERT_EQ(first.size(), second.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].category, second[i].category);
    EXPECT_EQ(first[i].index, second[i].index);
  }
  // One category alone, and none.
  EXPECT_EQ(InterleavedOrder(Bank({7})).size(), 7u);
  EXPECT_TRUE(InterleavedOrder({}).empty());
}

}  // namespace
