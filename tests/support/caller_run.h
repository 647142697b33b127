// A whole visit of a caller on line, in-process: the door on a test machine
// with the PC board, a Hayes modem on the caller's COM port and a scripted
// caller behind it, who answers the prompts as they reach the line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/hw/hayes_modem.h"
#include "platform/pc/pc_board.h"
#include "tests/support/door_run.h"
#include "tests/support/door_texts.h"
#include "tests/support/drop_file.h"
#include "tests/support/scripted_line.h"
#include "tests/support/text.h"

namespace testing_support {

class CallerRun : public DoorRun {
 public:
  explicit CallerRun(platform::HayesSettings settings = {}, int com = 1,
                     const platform::PcBoard::UartKinds& kinds = platform::PcBoard::kAll16550A)
      : modem(machine(), line, settings), board(machine(), kinds) {
    board.Plug(com, &modem);
    OnIdle([this] { AnswerWaitingPrompt(); });
  }

  void WriteDropFile(std::vector<std::pair<int, std::string>> changes = {}) {
    dir().Write("BWDOORS.DAT", DropFileText(std::move(changes)));
  }

  // Keys the caller types at each answer prompt it receives; 0 lets the
  // question time out.
  void CallerAnswers(std::string keys) { callerKeys_ = std::move(keys); }
  // Bursts the caller sends in one write at each answer prompt, each at the
  // start of the clock second after the prompt reached it (so that a burst
  // answered at once is answered within that second); burstTimes tells when.
  void CallerBursts(std::vector<std::string> bursts) { callerBursts_ = std::move(bursts); }
  std::vector<platform::MicroTime> burstTimes;
  // What the caller types at the ANSI question and at the ENTER prompt.
  void AnsiReply(char key) { ansiReply_ = key; }
  void EnterReply(char key) { enterReply_ = key; }

  int CountSent(const std::string& text) const { return static_cast<int>(Occurrences(line.Sent(), text)); }
  int PromptsSent() const { return CountSent(kAnswerPrompt); }
  // The UART's modem control register, as the port was left.
  std::uint8_t ModemControl(int com = 1) { return machine().bus().In(platform::PcBoard::BaseAddress(com) + 4); }

  // Row 25 as it stood at the door's last wait.
  std::string statusRowSeen;

  ScriptedLine line;
  platform::HayesModem modem;
  platform::PcBoard board;  // goes before the modem plugged into it

 private:
  void AnswerWaitingPrompt() {
    statusRowSeen = machine().console().RowText(24);
    ReplyOnce(kAnsiQuestion, ansiReply_, ansiReplied_);
    ReplyOnce(kEnterPrompt, enterReply_, enterReplied_);
    const std::size_t prompts = static_cast<std::size_t>(PromptsSent());
    if (answered_ < prompts && answered_ < callerBursts_.size()) {
      const platform::MicroTime now = machine().clock().Now();
      const platform::MicroTime nextSecond = (now / platform::kMicrosPerSecond + 1) * platform::kMicrosPerSecond;
      burstTimes.push_back(nextSecond);
      line.TypeAt(nextSecond, callerBursts_[answered_++]);
      return;
    }
    if (answered_ < prompts && answered_ < callerKeys_.size()) {
      const char key = callerKeys_[answered_++];
      if (key != 0) line.Type(std::string(1, key));
    }
  }

  void ReplyOnce(const std::string& prompt, char key, int& replied) {
    if (key != 0 && CountSent(prompt) > replied) {
      ++replied;
      line.Type(std::string(1, key));
    }
  }

  std::string callerKeys_;
  std::vector<std::string> callerBursts_;
  char ansiReply_ = 0;
  char enterReply_ = 0;
  int ansiReplied_ = 0;
  int enterReplied_ = 0;
  std::size_t answered_ = 0;
};

}  // namespace testing_support
