// A Hayes-compatible modem between a UART and a line to the caller.
//
// Status lines: DCD while a call is up, DSR always (the modem is on), CTS in
// data mode while the line can take more (always in command mode), RI never.
// Flow control: while RTS is down the modem takes nothing from the line, so
// the caller feels back-pressure and no byte is lost; it hands the UART a
// byte only while the UART has room for it.
//
// It answers whenever the line is connected and DTR is up (or DTR is
// ignored).  A DTR drop hangs up (&D2) unless DTR is ignored (&D0).  The
// escape to command mode is three S2 characters with at least the S12 guard
// time of silence before and after; S2 above 127 disables it, S12 of 0 takes
// the escape at once.  Command mode knows "ATH"/"ATH0" (hang up, "0"),
// "ATO"/"ATO0" (back to data mode, "1"; "3" without a call) and answers
// every other AT line with "0".  Result codes are numeric (V0), each ended
// by CR; a call lost on the line's side is reported with "3" (NO CARRIER).
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/hw/event_source.h"
#include "platform/hw/line.h"
#include "platform/hw/serial_peer.h"

namespace platform {

// The S-registers and switches the modem heeds.  They are set when the modem
// is made; an ATSn= line is answered OK and changes nothing.
struct HayesSettings {
  enum class Dtr { kIgnore /* &D0 */, kHangUp /* &D2 */ };
  std::uint8_t escapeCharacter = '+';  // S2; above 127 no escape is taken
  std::uint8_t guardTime = 50;         // S12, fiftieths of a second
  Dtr dtr = Dtr::kHangUp;
  bool echo = true;  // E1: command-mode characters are echoed
};

class HayesModem final : public SerialPeer, public LineListener, public EventSource {
 public:
  enum class Mode { kOffline, kData, kOnlineCommand };

  // Listens to `line` and puts itself and the line among the machine's event
  // sources (taken out again by the destructor).
  HayesModem(EventLoop& loop, Line& line, HayesSettings settings = {});
  ~HayesModem() override;
  HayesModem(const HayesModem&) = delete;
  HayesModem& operator=(const HayesModem&) = delete;

  Mode mode() const { return state_.mode; }
  const HayesSettings& settings() const { return settings_; }

  // --- SerialPeer ---
  void Connect(SerialPort* port) override;
  StatusLines Lines() const override;
  void ControlLinesChanged(bool dtr, bool rts) override;
  bool ReadyToTransmit() const override;
  void Transmit(std::uint8_t byte) override;
  void ReceiverHasRoom() override;

  // --- LineListener ---
  void LineChanged() override;

  // --- EventSource: the escape guard time and deferred hand-overs ---
  MicroTime NextDeadline() override;
  void OnTime(MicroTime now) override;

 private:
  static constexpr std::size_t kCommandLimit = 40;
  static constexpr std::size_t kReplyLimit = 256;

  // The numeric (V0) result codes.
  enum class Result { kOk = 0, kConnect = 1, kNoCarrier = 3 };

  // How far an escape sequence has come.
  struct Escape {
    int count = 0;           // escape characters in a row, each within the guard time of the last
    MicroTime due = kNever;  // the guard time after the third ends here: command mode
  };

  // Everything the modem holds.
  struct State {
    Mode mode = Mode::kOffline;
    bool dtr = false;  // the UART's control lines as last told
    bool rts = false;
    bool awaitingDisconnect = false;  // we hung up; the line has not yet shown it
    bool pumpDue = false;             // hand the UART bytes at the next OnTime
    MicroTime lastFromDte = 0;        // when the UART last sent a byte, or data mode began
    Escape escape;
    std::string command;               // the command line being typed
    std::deque<std::uint8_t> replies;  // echoes and result codes for the UART
  };

  MicroTime GuardTime() const;
  void AnswerIfCalled();
  void EnterDataMode();
  void EnterCommandMode();
  void HangUpLine();
  void ForgetEscape();
  void DataByte(std::uint8_t byte);
  void CommandByte(std::uint8_t byte);
  void RunCommand();
  void Echo(std::uint8_t byte);
  void Report(Result result);
  void Queue(std::uint8_t byte);
  // Hands the UART what it can take: replies first, then the line's bytes.
  void Pump();
  // The one way the UART hears of a change: it samples the status lines
  // again and sends what waits in THR if the modem can take it.
  void TellPort();

  EventLoop& loop_;
  Line& line_;
  HayesSettings settings_;
  SerialPort* port_ = nullptr;
  State state_;
};

}  // namespace platform
