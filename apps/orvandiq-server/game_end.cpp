/*
 * Acts on a running game from within its machine, as an event source that has work only while the
 * door waits at a known prompt. Tell and End just set flags; NextDeadline then answers "now" as
 * soon as HasWork finds the moment right, and OnTime either sends the words or gives the door a
 * key. Ending goes before telling: End drops words not yet said, and a later Tell is ignored.
 */
#include "apps/orvandiq-server/game_end.h"

#include <string_view>

#include "platform/hw/line.h"
#include "platform/pc/machine.h"

namespace server {

namespace {

// The door's prompts, as its screen shows them up to the cursor.
constexpr std::string_view kAnswerPrompt = "Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? ";
constexpr std::string_view kEnterPrompt = "Press your ENTER key to continue ";
constexpr std::string_view kAnsiPrompt = "Do you want ANSI/GRAPHICS? [y/n] ";

// The match is exact, the prompts' trailing spaces included; a text shorter than the prompt never
// matches.
bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string TimeLeft(platform::MicroTime left) {
  // Rounds up, so a started second counts: 119.2 seconds become 120 and read "2 minutes", 121 give
  // (121 + 59) / 60 = 3 minutes, and 119 stay "119 seconds".
  const long seconds = static_cast<long>((left + platform::kMicrosPerSecond - 1) / platform::kMicrosPerSecond);
  if (seconds >= 120) return std::to_string((seconds + 59) / 60) + " minutes";
  return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

GameEnd::GameEnd(platform::Machine& machine, platform::Line& line, std::function<void()> hangUp)
    : machine_(machine), line_(line), hangUp_(std::move(hangUp)) {
  machine_.AddSource(this);
}

GameEnd::~GameEnd() { machine_.RemoveSource(this); }

void GameEnd::Tell(int seconds) {
  if (ending_) return;
  telling_ = true;
  endsAt_ = machine_.clock().Now() + static_cast<platform::MicroTime>(seconds) * platform::kMicrosPerSecond;
  machine_.NoteEvent();
}

void GameEnd::End() {
  ending_ = true;
  telling_ = false;  // too late for words: the game ends now
  machine_.NoteEvent();
}

GameEnd::Prompt GameEnd::AtPrompt() const {
  const platform::ConsoleModel& console = machine_.console();
  const std::string row = console.RowText(console.CursorRow());
  // Only what stands left of the cursor is compared, so a prompt further up or already typed
  // behind does not count. The view points into `row`, which has to live as long.
  const std::string_view shown(row.data(), static_cast<std::size_t>(console.CursorColumn()));
  if (EndsWith(shown, kAnswerPrompt)) return Prompt::kAnswer;
  if (EndsWith(shown, kEnterPrompt)) return Prompt::kEnter;
  if (EndsWith(shown, kAnsiPrompt)) return Prompt::kAnsi;
  return Prompt::kNone;
}

bool GameEnd::HasWork() const {
  if (hungUp_ || (!telling_ && !ending_)) return false;
  // Output that has not all gone yet would mix with the words: they wait
  // until the line takes bytes again.
  if (telling_ && !line_.CanSend()) return false;
  // A key given already is the door's to take first.
  return !machine_.console().KeyWaiting() && AtPrompt() != Prompt::kNone;
}

platform::MicroTime GameEnd::NextDeadline() { return HasWork() ? machine_.clock().Now() : platform::kNever; }

void GameEnd::SayLeft(platform::MicroTime now) {
  // Cleared first, so that the words are said once for each Tell.
  telling_ = false;
  const platform::ConsoleModel& console = machine_.console();
  // The words go out on the line and not through the console, so the console's row still holds the
  // prompt, and AtPrompt finds it again when the end comes.
  const std::string prompt =
      console.RowText(console.CursorRow()).substr(0, static_cast<std::size_t>(console.CursorColumn()));
  const std::string words = "\r\n\r\n*** The server is stopping: your game ends in " + TimeLeft(endsAt_ - now) +
                            ". ***\r\n*** Play on: your score counts as always. ***\r\n\r\n" + prompt;
  for (const char c : words) line_.Send(static_cast<std::uint8_t>(c));
}

void GameEnd::OnTime(platform::MicroTime now) {
  // Checked again, since a key or new output may have come after the deadline was given.
  if (!HasWork()) return;
  if (telling_) {
    SayLeft(now);
    return;
  }
  switch (AtPrompt()) {
    case Prompt::kAnswer:
      // `ending_` stays set, so the prompt that follows the Q is answered by a later call in the
      // same way.
      machine_.console().PushKey('Q');
      break;
    case Prompt::kEnter:
      machine_.console().PushKey('\r');
      break;
    case Prompt::kAnsi:
      // Set before the call, and HasWork is false from then on, so the carrier is dropped once.
      hungUp_ = true;
      hangUp_();
      break;
    case Prompt::kNone:
      return;
  }
  machine_.NoteEvent();
}

}  // namespace server
