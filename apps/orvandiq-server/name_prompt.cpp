#include "apps/orvandiq-server/name_prompt.h"

#include "apps/orvandiq-server/caller_name.h"

namespace server {

namespace {

constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kDelete = 0x7F;
constexpr std::uint8_t kBell = 0x07;

}  // namespace

NamePrompt::Step NamePrompt::Key(std::uint8_t key, std::string& echo) {
  if (key == '\r' || key == '\n') return Step::kEntered;
  if (key == kBackspace || key == kDelete) {
    if (!text_.empty()) {
      text_.pop_back();
      echo += "\b \b";
    }
    return Step::kTyping;
  }
  if (!PrintableInName(key)) return Step::kTyping;
  if (text_.size() >= kMaxNameLength) {
    echo.push_back(static_cast<char>(kBell));  // the name is as long as it can be
    return Step::kTyping;
  }
  text_.push_back(static_cast<char>(key));
  echo.push_back(static_cast<char>(key));
  return Step::kTyping;
}

}  // namespace server
