/*
 * Plays the game: from a random starting point it steps through the question file, shows the score
 * and a question, waits for a timed key and counts the result. Question holds the current record,
 * filled by NextRecord and read by the display and the verdict. GameScore carries the counts, the
 * quit request and the run of time-outs, which LoopEnds tests before each new question and the
 * main sequence reads afterwards.
 */
#include "base/records.h"
#include "game/game.h"
#include "platform/dos/random.h"
#include "platform/pc/program.h"
#include "term/term.h"

namespace {

constexpr int kDashCount = 50;
constexpr std::size_t kColumnWidth = 35;  // filled to 36: the second column starts at 37
// The hang-up comes one time-out before the game would end on them.
constexpr std::uint8_t kTimeoutsToHangUp = kTimeoutsToEnd - 1;
constexpr std::string_view kPrompt = "Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? ";

QuestionRecord Question;

}  // namespace

void ClearGameState() { Question = {}; }

namespace {

void ShowDashes() {
  for (int i = 0; i < kDashCount; ++i) ColorWrite("-", kPlain, false);
  DoorNewLine();
}

void ShowQuestionLine(const CountedString<60>& line) {
  // The mark is the first stored character, even behind a length of 0.
  if (line.text[0] == kHiddenLineMark) return;
  if (line.text[0] == kEmptyLineMark) {
    DoorNewLine();
    return;
  }
  ColorWriteLn(line, kMagenta, false);
}

// k runs from 1 to 4 as the caller sees it, while the stored answers start at 0.
CountedString<40> AnswerText(int k) {
  CountedString<40> text("<");
  text.Append(static_cast<char>('0' + k));
  text.Append("> ");
  text.Append(Question.answers[k - 1]);
  return text;
}

bool LoopEnds() {
  if (GameScore.quitRequest) return true;
  if (!CarrierOk()) return true;
  // Two minutes left already end the game; with three, another question is asked.
  if (MinutesLeft() <= kMinutesToEnd) return true;
  return GameScore.consecutiveTimeouts >= kTimeoutsToEnd;
}

void NextRecord(std::int16_t& record) {
  // Records that cannot be read are skipped; a whole lap of them means the
  // file has gone bad under the door, which must not wait for ever.
  for (std::int32_t tries = 0; tries <= CallerInfo.lastRecordNumber; ++tries) {
    // Steps on by one and wraps to 0 after the last record: with a last number of 9, 4 becomes 5
    // and 9 becomes 0. The loop makes last + 1 tries, so each record gets one try before the door
    // gives up.
    record = record >= CallerInfo.lastRecordNumber ? 0 : static_cast<std::int16_t>(record + 1);
    if (ReadQuestion(record, Question)) return;
  }
  platform::NoteFileExitReason("no question of the file can be read", kQuestionFileName, platform::io_error::kDiskRead);
  platform::Halt(platform::io_error::kDiskRead);
}

void ShowVerdict(char key) {
  // The order of the tests matters: the quit request is looked at before the final branch, or "Q"
  // would be counted as a wrong answer.
  if (key == Question.rightAnswer) {
    ++GameScore.rightCount;
    ColorWriteLn("You are right!", kWhite, true);
    DoorNewLine();
  } else if (GameScore.quitRequest) {
    // "Q" counts neither way; the loop test ends the game.
  } else if (key == 0) {
    ColorWriteLn("Timed Out!", kRed, true);
    ++GameScore.consecutiveTimeouts;
    ++GameScore.wrongCount;
    DoorNewLine();
  } else {
    ColorWriteLn("Sorry, you are wrong!", kRed, false);
    ++GameScore.wrongCount;
    DoorNewLine();
  }
}

}  // namespace

CountedString<255> PadRight(std::string_view text, std::size_t width) {
  CountedString<255> padded(text);
  // The loop runs up to and including width, so the text is filled to width + 1: "RIGHT: 7" has 8
  // characters and gets 28 blanks at width 35, 36 in all. Longer text is left without a blank.
  for (std::size_t count = text.size(); count <= width; ++count) padded.Append(' ');
  return padded;
}

void ShowTimePlayed() {
  const std::int32_t played = ElapsedMinutes();
  Text255 line("You have been playing ");
  line.Append(IntToText(played));
  line.Append(played == 1 ? " minute with " : " minutes with ");
  line.Append(IntToText(MinutesLeft()));
  line.Append(" remaining.");
  ColorWriteLn(line, kYellow, false);
}

void QuestionLoop() {
  // A number from 0 to the last record. NextRecord advances before it reads, so the first question
  // is the one after this number.
  std::int16_t record = static_cast<std::int16_t>(platform::RandomBelow(CallerInfo.lastRecordNumber + 1));
  GameScore.inPlay = true;
  while (!LoopEnds()) {
    NextRecord(record);
    CarrierOk();

    ColorWriteLn(CallerInfo.titleLine, kWhite, false);
    ShowTimePlayed();
    ShowDashes();
    Text255 right("RIGHT: ");
    right.Append(IntToText(GameScore.rightCount));
    ColorWrite(PadRight(right, kColumnWidth), kWhite, false);
    Text255 wrong("WRONG: ");
    wrong.Append(IntToText(GameScore.wrongCount));
    ColorWriteLn(wrong, kRed, false);
    ShowDashes();

    DoorNewLine();
    ColorWriteLn("QUESTION:", kCyan, false);
    ShowQuestionLine(Question.questionLine1);
    ShowQuestionLine(Question.questionLine2);

    DoorNewLine();
    ColorWrite(PadRight(AnswerText(1), kColumnWidth), kMagenta, false);
    ColorWriteLn(AnswerText(2), kMagenta, false);
    ColorWrite(PadRight(AnswerText(3), kColumnWidth), kMagenta, false);
    ColorWriteLn(AnswerText(4), kMagenta, false);

    DoorNewLine();
    ColorWrite(kPrompt, kYellow, false);
    const char key = TimedAnswer("1234Q");
    if (key == 'Q') GameScore.quitRequest = true;
    ColorWriteLn(std::string_view(&key, 1), kBlue, false);
    DoorNewLine();
    // Any key breaks the run of time-outs. This comes before ShowVerdict, which adds to the run
    // when no key came.
    if (key != 0) GameScore.consecutiveTimeouts = 0;
    ShowVerdict(key);
  }
  // Tested once the loop is over: a run of 13 gets here by ending the game itself, a run of 12
  // when something else ended it, such as the time running out. Local play has no caller to hang
  // up on.
  if (GameScore.consecutiveTimeouts >= kTimeoutsToHangUp && !CallerInfo.localFlag) {
    HangUpCause = "the door hung up on a caller who stopped answering";
    HangUp();
  }
}
