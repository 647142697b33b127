#include "door/door.h"
#include "base/records.h"
#include "host/host.h"
#include "platform/pc/program.h"

namespace {

constexpr std::int16_t kDefaultAnswerLimit = 10;
constexpr std::size_t kPathLimit = 79;
constexpr std::size_t kDirectoryLimit = 67;
constexpr std::size_t kNameLimit = 8;

// "/D" reads its seconds from the argument's third character on.
std::int16_t AnswerLimitFrom(std::string_view argument) {
  std::int32_t value = 0;
  const std::string_view number = argument.size() > 2 ? argument.substr(2) : std::string_view{};
  if (!ParseNumber(number, value) || value < INT16_MIN || value > INT16_MAX) return kDefaultAnswerLimit;
  return static_cast<std::int16_t>(value);
}

void SetBulletinBase(std::string_view pathArgument) {
  CountedString<kPathLimit> path(pathArgument);
  UpCaseText(path);
  const std::string_view whole = path.View();
  const std::size_t split = whole.find_last_of("\\:");
  const std::string_view directory = split == std::string_view::npos ? std::string_view{} : whole.substr(0, split + 1);
  std::string_view name = split == std::string_view::npos ? whole : whole.substr(split + 1);
  name = name.substr(0, name.find('.'));
  CallerInfo.bulletinBaseName.Assign(directory.substr(0, kDirectoryLimit));
  CallerInfo.bulletinBaseName.Append(name.substr(0, kNameLimit));
}

}  // namespace

void ReadCommandLine() {
  for (int i = 1; i <= platform::ParamCount(); ++i) {
    Text255 argument(platform::ParamStr(i));
    UpCaseText(argument);
    const std::string_view arg = argument.View();
    if (Contains(arg, "/L") || Contains(arg, "LOCAL")) CallerInfo.localFlag = true;
    if (Contains(arg, "/D")) CallerInfo.answerTimeLimit = AnswerLimitFrom(arg);
    // The path after "/P" is not skipped: it is examined in its own turn.
    if (arg == "/P" && i < platform::ParamCount() && !platform::ParamStr(i + 1).empty()) {
      SetBulletinBase(platform::ParamStr(i + 1));
    }
  }
}
