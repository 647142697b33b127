#include <vector>

#include "base/records.h"
#include "door/door.h"
#include "host/host.h"
#include "platform/pc/program.h"

namespace {

constexpr std::int16_t kDefaultAnswerLimit = 10;

// "/D" reads its seconds from the argument's third character on.
std::int16_t AnswerLimitFrom(std::string_view argument) {
  std::int32_t value = 0;
  const std::string_view number = argument.size() > 2 ? argument.substr(2) : std::string_view{};
  if (!ParseNumber(number, value) || value < INT16_MIN || value > INT16_MAX) return kDefaultAnswerLimit;
  return static_cast<std::int16_t>(value);
}

bool AsksForLocalPlay(std::string_view upperCased) {
  return Contains(upperCased, "/L") || Contains(upperCased, "LOCAL");
}

// What the paths after "/P" did besides naming the lists, as it stands after
// the whole command line: local play asked for by a path alone, the time per
// answer last set by a path; and a last path cut to DOS's lengths, or into a
// folder that is not there.
void TellWhatPathsDid(const std::vector<int>& paths, int localArguments, int lastLimitArgument) {
  for (int i : paths) {
    Text255 upper(platform::ParamStr(i));
    UpCaseText(upper);
    if (AsksForLocalPlay(upper) && localArguments == 1) TellLocalInPath(platform::ParamStr(i));
    if (i == lastLimitArgument) TellAnswerTimeInPath(platform::ParamStr(i), CallerInfo.answerTimeLimit);
  }
  if (paths.empty()) return;
  TellCutPath(platform::ParamStr(paths.back()));
  TellMissingBulletinFolder();
}

}  // namespace

void ReadCommandLine() {
  int localArguments = 0;
  int lastLimitArgument = 0;
  std::vector<int> paths;  // the arguments that follow "/P"
  for (int i = 1; i <= platform::ParamCount(); ++i) {
    Text255 argument(platform::ParamStr(i));
    UpCaseText(argument);
    const std::string_view arg = argument.View();
    if (AsksForLocalPlay(arg)) {
      CallerInfo.localFlag = true;
      ++localArguments;
    }
    if (Contains(arg, "/D")) {
      CallerInfo.answerTimeLimit = AnswerLimitFrom(arg);
      lastLimitArgument = i;
    }
    // The path after "/P" is not skipped: it is examined in its own turn.
    if (arg == "/P" && i < platform::ParamCount() && !platform::ParamStr(i + 1).empty()) {
      SetBulletinBase(platform::ParamStr(i + 1));
      paths.push_back(i + 1);
    }
  }
  TellWhatPathsDid(paths, localArguments, lastLimitArgument);
}
