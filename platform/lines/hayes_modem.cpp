/*
 * Stands as a modem between a serial port and a line: Transmit sends the port's bytes down the
 * line in data mode and to the command interpreter otherwise. Modem replies and caller data both
 * reach the port through Pump, and only while RTS is up and the port has room. A call is answered
 * once the line is connected and DTR allows it; an escape sequence, a command, a DTR drop or lost
 * carrier then changes the mode. Pumping prompted by RTS rising or by ReceiverHasRoom waits for
 * OnTime.
 */
#include "platform/lines/hayes_modem.h"


namespace platform {

namespace {

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kBackspace = 8;
// Guard times count fiftieths of a second: a setting of 50 gives 50 * 20,000 microseconds, one
// second.
constexpr MicroTime kGuardUnit = kMicrosPerSecond / 50;
constexpr char kOk[] = "0\r";
constexpr char kConnect[] = "1\r";
constexpr char kNoCarrier[] = "3\r";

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
    dtr_ = false;
    rts_ = false;
  }
}

SerialPeer::StatusLines HayesModem::Lines() const {
  StatusLines lines;
  lines.dsr = true;
  // Carrier stays up in online command mode, because the call is still there.
  lines.dcd = mode_ != Mode::kOffline;
  lines.cts = mode_ == Mode::kData ? line_.CanSend() : true;
  return lines;
}

void HayesModem::ControlLinesChanged(bool dtr, bool rts) {
  const bool dtrFell = dtr_ && !dtr;
  const bool rtsRose = !rts_ && rts;
  dtr_ = dtr;
  rts_ = rts;
  if (dtrFell && settings_.dtr == HayesSettings::Dtr::kHangUp && mode_ != Mode::kOffline) {
    HangUpLine();
    return;
  }
  AnswerIfCalled();
  // Called from the UART's register write: the bytes follow at the next turn
  // of the machine, not in the middle of the door's instruction.
  if (rtsRose) pumpDue_ = true;
}

bool HayesModem::ReadyToTransmit() const { return mode_ == Mode::kData ? line_.CanSend() : true; }

void HayesModem::Transmit(std::uint8_t byte) {
  if (mode_ == Mode::kData) {
    DataByte(byte);
  } else {
    CommandByte(byte);
  }
}

void HayesModem::ReceiverHasRoom() {
  // Possibly inside the door's interrupt service, which reads RBR until the
  // FIFO is empty: refilling it there would never let the service end.
  pumpDue_ = true;
}

// --- LineListener ---

void HayesModem::LineChanged() {
  if (!line_.Connected()) {
    awaitingDisconnect_ = false;
    // HangUpLine has already gone offline by now, so only a call lost from the far side earns the
    // no-carrier reply.
    if (mode_ != Mode::kOffline) {
      mode_ = Mode::kOffline;
      escapeCount_ = 0;
      escapeAt_ = kNever;
      Reply(kNoCarrier);
    }
  }
  AnswerIfCalled();
  TellPort();
  Pump();
}

// --- EventSource ---

MicroTime HayesModem::NextDeadline() { return pumpDue_ ? 0 : escapeAt_; }

void HayesModem::OnTime(MicroTime now) {
  if (escapeAt_ != kNever && now >= escapeAt_) EnterCommandMode();
  if (pumpDue_) {
    pumpDue_ = false;
    Pump();
  }
}

// --- the call ---

void HayesModem::AnswerIfCalled() {
  const bool dtrAllows = dtr_ || settings_.dtr == HayesSettings::Dtr::kIgnore;
  // After a local hang-up the line may still report connected for a while; awaitingDisconnect_
  // keeps that old call from being answered again.
  if (mode_ != Mode::kOffline || awaitingDisconnect_ || !dtrAllows || !line_.Connected()) return;
  mode_ = Mode::kData;
  lastFromDte_ = loop_.clock().Now();
  escapeCount_ = 0;
  TellPort();
}

// The mode and awaitingDisconnect_ are set before line_.HangUp(), so a LineChanged arriving from
// inside that call sends no no-carrier reply and can clear the flag.
void HayesModem::HangUpLine() {
  mode_ = Mode::kOffline;
  escapeCount_ = 0;
  escapeAt_ = kNever;
  awaitingDisconnect_ = true;
  command_.clear();
  line_.HangUp();
  TellPort();
}

void HayesModem::TellPort() {
  if (!port_) return;
  port_->StatusLinesChanged();
  if (ReadyToTransmit()) port_->PeerReadyToTransmit();
}

// --- data mode ---

void HayesModem::DataByte(std::uint8_t byte) {
  const MicroTime now = loop_.clock().Now();
  const bool escapeOn = settings_.escapeCharacter <= 127;
  // With a one-second guard, the first escape character needs a second of silence before it, and
  // the second and third must each follow in less. Escape mode then starts a second after the
  // third, unless another byte cancels escapeAt_. A guard of zero makes both tests true, so three
  // in a row switch at once.
  const bool quietBefore = now - lastFromDte_ >= GuardTime();
  const bool withinGuard = GuardTime() == 0 || !quietBefore;
  if (escapeOn && byte == settings_.escapeCharacter && escapeCount_ > 0 && escapeCount_ < 3 && withinGuard) {
    ++escapeCount_;
  } else if (escapeOn && byte == settings_.escapeCharacter && quietBefore) {
    escapeCount_ = 1;
  } else {
    escapeCount_ = 0;  // anything else, a fourth escape character included, is plain data
  }
  lastFromDte_ = now;
  escapeAt_ = escapeCount_ == 3 ? now + GuardTime() : kNever;
  // The escape characters travel to the caller like any other data.
  line_.Send(byte);
  if (!line_.CanSend() && port_) port_->StatusLinesChanged();  // CTS falls
  if (escapeCount_ == 3 && GuardTime() == 0) EnterCommandMode();
}

void HayesModem::EnterCommandMode() {
  escapeAt_ = kNever;
  escapeCount_ = 0;
  if (mode_ != Mode::kData) return;
  mode_ = Mode::kOnlineCommand;
  command_.clear();
  Reply(kOk);
  TellPort();
}

// --- command mode ---

void HayesModem::CommandByte(std::uint8_t byte) {
  // Echo is queued before the command runs, so it precedes the result code. Bytes beyond
  // kCommandLimit are still echoed but not stored.
  if (settings_.echo) Reply(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  if (byte == kCr) {
    RunCommand();
    command_.clear();
  } else if (byte == kBackspace) {
    if (!command_.empty()) command_.pop_back();
  } else if (command_.size() < kCommandLimit) {
    command_.push_back(static_cast<char>(byte));
  }
}

void HayesModem::RunCommand() {
  // The modem looks for "AT" (or "at") and ignores what comes before it.
  std::size_t at = std::string::npos;
  for (std::size_t i = 0; i + 1 < command_.size(); ++i) {
    if (Upper(command_[i]) == 'A' && Upper(command_[i + 1]) == 'T') {
      at = i;
      break;
    }
  }
  if (at == std::string::npos) return;
  std::string body;
  for (std::size_t i = at + 2; i < command_.size(); ++i) {
    // Spaces go and letters are raised, so "at h0" leaves "H0".
    if (command_[i] != ' ') body.push_back(Upper(command_[i]));
  }
  if (body == "H" || body == "H0") {
    if (mode_ != Mode::kOffline) HangUpLine();
    Reply(kOk);
  } else if (body == "O" || body == "O0") {
    if (mode_ == Mode::kOnlineCommand) {
      mode_ = Mode::kData;
      // Silence is counted from the return to data mode, so an escape needs a fresh guard time.
      lastFromDte_ = loop_.clock().Now();
      Reply(kConnect);
      TellPort();
    } else {
      Reply(kNoCarrier);
    }
  } else {
    Reply(kOk);
  }
}

void HayesModem::Reply(std::string_view text) {
  for (char c : text) {
    // Replies that find the queue full are dropped, so a port that stops reading cannot make it
    // grow.
    if (replies_.size() < kReplyLimit) replies_.push_back(static_cast<std::uint8_t>(c));
  }
  Pump();
}

// Replies go ahead of caller data, which stays in the line's buffer outside data mode.
void HayesModem::Pump() {
  if (!port_) return;
  while (rts_ && port_->CanReceive()) {
    if (!replies_.empty()) {
      const std::uint8_t byte = replies_.front();
      // Popped before Receive, so a nested Pump could not deliver the same byte twice.
      replies_.pop_front();
      port_->Receive(byte);
    } else if (mode_ == Mode::kData && line_.Available() > 0) {
      port_->Receive(line_.Take());
    } else {
      break;
    }
  }
}

}  // namespace platform
