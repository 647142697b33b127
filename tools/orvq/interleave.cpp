#include "tools/orvq/interleave.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "tools/orvq/question_words.h"
#include "tools/orvq/shown_text.h"

namespace questions {
namespace {

// A key word is in at most this share of the bank's questions (and at least 2).
constexpr std::size_t kKeyWordShareDivisor = 100;
// Rounds of swaps: each brings every pair it can further apart; a few settle it.
constexpr int kMostSwapRounds = 8;

bool IsShortNumber(const std::u32string& word) {
  return word.size() < 3 && std::all_of(word.begin(), word.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
}

// The content words of a record's question and answers.
std::set<std::u32string> RecordWords(const RecordBytes& record) {
  std::u32string text = ShownQuestion(record);
  for (std::size_t k = 0; k < kAnswerCount; ++k) {
    text += U' ';
    text += AnswerCharacters(record, k);
  }
  std::set<std::u32string> words = ContentWords(Words(text));
  for (auto it = words.begin(); it != words.end();) it = IsShortNumber(*it) ? words.erase(it) : std::next(it);
  return words;
}

std::u32string RightAnswer(const RecordBytes& record) {
  const std::size_t right = static_cast<std::size_t>(record[kRightAnswerOffset] - '1');
  return right < kAnswerCount ? Joined(Words(AnswerCharacters(record, right))) : U"";
}

// For each question of the bank, the questions it gives away or is given away by.
std::vector<std::vector<std::size_t>> GiveAways(const std::vector<const RecordBytes*>& bank) {
  std::map<std::u32string, std::vector<std::size_t>> byWord, byAnswer;
  for (std::size_t i = 0; i < bank.size(); ++i) {
    for (const std::u32string& w : RecordWords(*bank[i])) byWord[w].push_back(i);
    const std::u32string answer = RightAnswer(*bank[i]);
    if (!answer.empty() && !IsShortNumber(answer)) byAnswer[answer].push_back(i);
  }
  const std::size_t mostForAKey = std::max<std::size_t>(2, bank.size() / kKeyWordShareDivisor);
  std::vector<std::set<std::size_t>> related(bank.size());
  const auto relate = [&](const std::vector<std::size_t>& group) {
    for (std::size_t a : group) {
      for (std::size_t b : group) {
        if (a != b) related[a].insert(b);
      }
    }
  };
  for (const auto& [word, group] : byWord) {
    if (group.size() <= mostForAKey) relate(group);
  }
  for (const auto& [answer, group] : byAnswer) relate(group);
  std::vector<std::vector<std::size_t>> out(bank.size());
  for (std::size_t i = 0; i < bank.size(); ++i) out[i].assign(related[i].begin(), related[i].end());
  return out;
}

// The category of each place of the file: the categories' turns, spread by size.
std::vector<std::size_t> Turns(const std::vector<std::vector<RecordBytes>>& categories) {
  std::vector<std::tuple<double, std::size_t>> points;
  const double count = static_cast<double>(categories.size());
  for (std::size_t c = 0; c < categories.size(); ++c) {
    const double n = static_cast<double>(categories[c].size());
    const double phase = (static_cast<double>(c) + 0.5) / count;
    for (std::size_t i = 0; i < categories[c].size(); ++i) points.emplace_back((static_cast<double>(i) + phase) / n, c);
  }
  std::sort(points.begin(), points.end());
  std::vector<std::size_t> turns;
  turns.reserve(points.size());
  for (const auto& point : points) turns.push_back(std::get<1>(point));
  return turns;
}

class Placement {
 public:
  Placement(std::vector<std::vector<std::size_t>> giveAways, std::size_t places)
      : giveAways_(std::move(giveAways)), placeOf_(giveAways_.size(), kNowhere), atPlace_(places, kNowhere) {}

  void Put(std::size_t question, std::size_t place) {
    placeOf_[question] = place;
    atPlace_[place] = question;
  }
  std::size_t At(std::size_t place) const { return atPlace_[place]; }

  // How near `question` at `place` stands to the questions it gives away
  // that are placed: the sum of how far short of kKeepApart each falls.
  std::size_t Crowding(std::size_t question, std::size_t place) const {
    std::size_t crowding = 0;
    for (std::size_t other : giveAways_[question]) {
      const std::size_t d = Distance(place, placeOf_[other]);
      if (d < kKeepApart) crowding += kKeepApart - d;
    }
    return crowding;
  }

  // Swaps the questions at two places.
  void Swap(std::size_t a, std::size_t b) {
    const std::size_t qa = atPlace_[a], qb = atPlace_[b];
    Put(qa, b);
    Put(qb, a);
  }

 private:
  static constexpr std::size_t kNowhere = static_cast<std::size_t>(-1);

  // Places apart in the file read round, where the end joins the start.
  std::size_t Distance(std::size_t a, std::size_t b) const {
    if (b == kNowhere || a == kNowhere) return kKeepApart;
    const std::size_t d = a > b ? a - b : b - a;
    return std::min(d, atPlace_.size() - d);
  }

  std::vector<std::vector<std::size_t>> giveAways_;
  std::vector<std::size_t> placeOf_;
  std::vector<std::size_t> atPlace_;
};

}  // namespace

std::vector<BankPlace> InterleavedOrder(const std::vector<std::vector<RecordBytes>>& categories) {
  std::vector<const RecordBytes*> bank;
  std::vector<BankPlace> places;
  std::vector<std::size_t> firstOf;  // each category's first question in `bank`
  for (std::size_t c = 0; c < categories.size(); ++c) {
    firstOf.push_back(bank.size());
    for (std::size_t i = 0; i < categories[c].size(); ++i) {
      bank.push_back(&categories[c][i]);
      places.push_back({c, i});
    }
  }
  const std::vector<std::size_t> turns = Turns(categories);
  Placement placement(GiveAways(bank), bank.size());

  // Each turn takes the first of its category's questions left that stands
  // clear of all it gives away, or else the one least crowded.
  std::vector<std::vector<std::size_t>> left(categories.size());
  for (std::size_t c = 0; c < categories.size(); ++c) {
    for (std::size_t i = 0; i < categories[c].size(); ++i) left[c].push_back(firstOf[c] + i);
  }
  for (std::size_t place = 0; place < turns.size(); ++place) {
    std::vector<std::size_t>& pool = left[turns[place]];
    std::size_t chosen = 0, least = static_cast<std::size_t>(-1);
    for (std::size_t k = 0; k < pool.size() && least != 0; ++k) {
      const std::size_t crowding = placement.Crowding(pool[k], place);
      if (crowding < least) {
        least = crowding;
        chosen = k;
      }
    }
    placement.Put(pool[chosen], place);
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(chosen));
  }

  // Then a crowded question swaps turns with the question of its category
  // whose place brings the two of them the most relief.
  for (int round = 0; round < kMostSwapRounds; ++round) {
    bool swapped = false;
    for (std::size_t place = 0; place < turns.size(); ++place) {
      const std::size_t question = placement.At(place);
      const std::size_t crowding = placement.Crowding(question, place);
      if (crowding == 0) continue;
      std::size_t best = place, bestGain = 0;
      for (std::size_t other = 0; other < turns.size(); ++other) {
        if (other == place || turns[other] != turns[place]) continue;
        const std::size_t partner = placement.At(other);
        const std::size_t before = crowding + placement.Crowding(partner, other);
        placement.Swap(place, other);
        const std::size_t after = placement.Crowding(question, other) + placement.Crowding(partner, place);
        placement.Swap(place, other);
        if (after < before && before - after > bestGain) {
          bestGain = before - after;
          best = other;
        }
      }
      if (best != place) {
        placement.Swap(place, best);
        swapped = true;
      }
    }
    if (!swapped) break;
  }

  std::vector<BankPlace> order;
  order.reserve(turns.size());
  for (std::size_t place = 0; place < turns.size(); ++place) order.push_back(places[placement.At(place)]);
  return order;
}

}  // namespace questions
