// A whole visit of a caller on line, in-process: the door on a test machine
// with the PC board, a Hayes modem on the caller's COM port and a scripted
// caller behind it, who answers the prompts as they reach the line.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/hayes_modem.h"
#include "platform/pc_board.h"
#include "platform/scripted_line.h"
#include "tests/support/door_run.h"
#include "tests/support/drop_file.h"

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

  int CountSent(const std::string& text) const {
    int n = 0;
    const std::string& sent = line.Sent();
    for (std::size_t at = sent.find(text); at != std::string::npos; at = sent.find(text, at + 1)) ++n;
    return n;
  }
  int PromptsSent() const { return CountSent("Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? "); }
  // The UART's modem control register, as the port was left.
  std::uint8_t ModemControl(int com = 1) { return machine().bus().In(platform::PcBoard::BaseAddress(com) + 4); }

  // Row 25 as it stood at the door's last wait.
  std::string statusRowSeen;

  platform::ScriptedLine line;
  platform::HayesModem modem;
  platform::PcBoard board;  // goes before the modem plugged into it

 private:
  void AnswerWaitingPrompt() {
    statusRowSeen = machine().console().RowText(24);
    const std::size_t prompts = static_cast<std::size_t>(PromptsSent());
    if (answered_ < prompts && answered_ < callerKeys_.size()) {
      const char key = callerKeys_[answered_++];
      if (key != 0) line.Type(std::string(1, key));
    }
  }

  std::string callerKeys_;
  std::size_t answered_ = 0;
};

}  // namespace testing_support
