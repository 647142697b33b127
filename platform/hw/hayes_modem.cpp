#include "platform/hw/hayes_modem.h"

namespace platform {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kBackspace = 8;
constexpr MicroTime kGuardUnit = kMicrosPerSecond / 50;  // S12 counts fiftieths of a second
constexpr int kEscapeLength = 3;
constexpr std::uint8_t kHighestEscapeCharacter = 127;  // an S2 above it disables the escape

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

HayesModem::HayesModem(EventLoop& loop, Line& line, HayesSettings settings)
    : loop_(loop), line_(line), settings_(settings) {
  line_.SetListener(this);
  loop_.AddSource(this);
  loop_.AddSource(&line_);
}

HayesModem::~HayesModem() {
  line_.SetListener(nullptr);
  loop_.RemoveSource(this);
  loop_.RemoveSource(&line_);
}

MicroTime HayesModem::GuardTime() const { return settings_.guardTime * kGuardUnit; }

// --- SerialPeer ---

void HayesModem::Connect(SerialPort* port) {
  port_ = port;
  if (!port_) {
    state_.dtr = false;
    state_.rts = false;
  }
}

SerialPeer::StatusLines HayesModem::Lines() const {
  StatusLines lines;
  lines.dsr = true;
  lines.dcd = state_.mode != Mode::kOffline;
  lines.cts = state_.mode == Mode::kData ? line_.CanSend() : true;
  return lines;
}

void HayesModem::ControlLinesChanged(bool dtr, bool rts) {
  const bool dtrFell = state_.dtr && !dtr;
  const bool rtsRose = !state_.rts && rts;
  state_.dtr = dtr;
  state_.rts = rts;
  if (dtrFell && settings_.dtr == HayesSettings::Dtr::kHangUp && state_.mode != Mode::kOffline) {
    HangUpLine();
    return;
  }
  AnswerIfCalled();
  // Called from the UART's register write: the bytes follow at the next turn
  // of the machine, not in the middle of the door's instruction.
  if (rtsRose) state_.pumpDue = true;
}

bool HayesModem::ReadyToTransmit() const { return state_.mode == Mode::kData ? line_.CanSend() : true; }

void HayesModem::Transmit(std::uint8_t byte) {
  if (state_.mode == Mode::kData) {
    DataByte(byte);
  } else {
    CommandByte(byte);
  }
}

void HayesModem::ReceiverHasRoom() {
  // Possibly inside the door's interrupt service, which reads RBR until the
  // FIFO is empty: refilling it there would never let the service end.
  state_.pumpDue = true;
}

// --- LineListener ---

void HayesModem::LineChanged() {
  if (!line_.Connected()) {
    state_.awaitingDisconnect = false;
    if (state_.mode != Mode::kOffline) {
      state_.mode = Mode::kOffline;
      ForgetEscape();
      Report(Result::kNoCarrier);
    }
  }
  AnswerIfCalled();
  TellPort();
  Pump();
}

// --- EventSource ---

MicroTime HayesModem::NextDeadline() { return state_.pumpDue ? 0 : state_.escape.due; }

void HayesModem::OnTime(MicroTime now) {
  if (state_.escape.due != kNever && now >= state_.escape.due) EnterCommandMode();
  if (state_.pumpDue) {
    state_.pumpDue = false;
    Pump();
  }
}

// --- the call ---

void HayesModem::AnswerIfCalled() {
  const bool dtrAllows = state_.dtr || settings_.dtr == HayesSettings::Dtr::kIgnore;
  if (state_.mode != Mode::kOffline || state_.awaitingDisconnect || !dtrAllows || !line_.Connected()) return;
  EnterDataMode();
  TellPort();  // DCD rises
}

void HayesModem::EnterDataMode() {
  state_.mode = Mode::kData;
  // The guard time before an escape counts from here.
  state_.lastFromDte = loop_.clock().Now();
  ForgetEscape();
}

void HayesModem::HangUpLine() {
  state_.mode = Mode::kOffline;
  ForgetEscape();
  state_.awaitingDisconnect = true;
  state_.command.clear();
  line_.HangUp();
  TellPort();  // DCD falls
}

void HayesModem::ForgetEscape() { state_.escape = {}; }

void HayesModem::TellPort() {
  if (!port_) return;
  port_->StatusLinesChanged();
  if (ReadyToTransmit()) port_->PeerReadyToTransmit();
}

// --- data mode ---

void HayesModem::DataByte(std::uint8_t byte) {
  // Every byte the door sends passes here: the record and the line are
  // taken once, not member by member.
  State& s = state_;
  Line& line = line_;
  Escape& escape = s.escape;
  const MicroTime now = loop_.clock().Now();
  const MicroTime guard = GuardTime();
  const std::uint8_t escapeCharacter = settings_.escapeCharacter;
  const bool isEscape = escapeCharacter <= kHighestEscapeCharacter && byte == escapeCharacter;
  const bool quietBefore = now - s.lastFromDte >= guard;
  const bool withinGuard = guard == 0 || !quietBefore;
  if (isEscape && escape.count > 0 && escape.count < kEscapeLength && withinGuard) {
    ++escape.count;
  } else if (isEscape && quietBefore) {
    escape.count = 1;
  } else {
    escape.count = 0;  // anything else, a fourth escape character included, is plain data
  }
  s.lastFromDte = now;
  // Command mode follows once the guard time after the third has passed in silence.
  escape.due = escape.count == kEscapeLength ? now + guard : kNever;
  // The escape characters travel to the caller like any other data.
  line.Send(byte);
  if (!line.CanSend()) TellPort();  // CTS falls
  if (escape.count == kEscapeLength && guard == 0) EnterCommandMode();
}

void HayesModem::EnterCommandMode() {
  ForgetEscape();
  if (state_.mode != Mode::kData) return;
  state_.mode = Mode::kOnlineCommand;
  state_.command.clear();
  Report(Result::kOk);
  TellPort();  // CTS is up in command mode
}

// --- command mode ---

void HayesModem::CommandByte(std::uint8_t byte) {
  if (settings_.echo) Echo(byte);
  std::string& command = state_.command;
  if (byte == kCr) {
    RunCommand();
    command.clear();
  } else if (byte == kBackspace) {
    if (!command.empty()) command.pop_back();
  } else if (command.size() < kCommandLimit) {
    command.push_back(static_cast<char>(byte));
  }
}

void HayesModem::RunCommand() {
  const std::string& command = state_.command;
  // The modem looks for "AT" (or "at") and ignores what comes before it.
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i + 1 < command.size(); ++i) {
    if (Upper(command[i]) == 'A' && Upper(command[i + 1]) == 'T') {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return;
  std::string body;
  for (std::size_t i = at + 2; i < command.size(); ++i) {
    if (command[i] != ' ') body.push_back(Upper(command[i]));
  }
  if (body == "H" || body == "H0") {
    if (state_.mode != Mode::kOffline) HangUpLine();
    Report(Result::kOk);
  } else if (body == "O" || body == "O0") {
    if (state_.mode == Mode::kOnlineCommand) {
      EnterDataMode();
      Report(Result::kConnect);
      TellPort();  // CTS follows the line again
    } else {
      Report(Result::kNoCarrier);
    }
  } else {
    Report(Result::kOk);
  }
}

// --- toward the UART ---

void HayesModem::Echo(std::uint8_t byte) {
  Queue(byte);
  Pump();
}

void HayesModem::Report(Result result) {
  Queue(static_cast<std::uint8_t>('0' + static_cast<int>(result)));
  Queue(kCr);
  Pump();
}

void HayesModem::Queue(std::uint8_t byte) {
  if (state_.replies.size() < kReplyLimit) state_.replies.push_back(byte);
}

void HayesModem::Pump() {
  if (!port_) return;
  while (state_.rts && port_->CanReceive()) {
    if (!state_.replies.empty()) {
      const std::uint8_t byte = state_.replies.front();
      state_.replies.pop_front();
      port_->Receive(byte);
    } else if (state_.mode == Mode::kData && line_.Available() > 0) {
      port_->Receive(line_.Take());
    } else {
      break;
    }
  }
}

}  // namespace platform
