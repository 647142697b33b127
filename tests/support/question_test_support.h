// Helpers shared by the question tool's tests: records made field by field,
// and a scratch directory that is removed again.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/questions/question_record.h"

namespace question_test {

using questions::kSlots;
using questions::RecordBytes;

inline void SetSlot(RecordBytes& r, std::size_t slot, const std::string& text, const std::string& behind = "") {
  r[kSlots[slot].offset] = static_cast<std::uint8_t>(text.size());
  const std::string all = text + behind;
  for (std::size_t i = 0; i < all.size(); ++i) r[kSlots[slot].offset + 1 + i] = static_cast<std::uint8_t>(all[i]);
}

// A valid record: a one-line question, answers "a1" to "a4", the given right one.
inline RecordBytes SimpleRecord(char right = '2', const std::string& question = "Question?") {
  RecordBytes r{};
  SetSlot(r, 0, question);
  SetSlot(r, 1, "\\");
  for (std::size_t k = 0; k < 4; ++k) SetSlot(r, 2 + k, "a" + std::to_string(k + 1));
  r[questions::kRightAnswerOffset] = static_cast<std::uint8_t>(right);
  return r;
}

// The text of `r`'s slot, as far as its length byte says.
inline std::string SlotText(const RecordBytes& r, std::size_t slot) {
  const auto begin = r.begin() + static_cast<std::ptrdiff_t>(kSlots[slot].offset + 1);
  return std::string(begin, begin + r[kSlots[slot].offset]);
}

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvq-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  static void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The names in the scratch directory, sorted.
  std::string Listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& n : names) out += n + " ";
    return out;
  }

  std::filesystem::path dir_;
};

}  // namespace question_test
