#include "net/telnet/telnet_codec.h"

namespace net {

namespace {

using namespace telnet;

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kNul = 0x00;
// TTYPE's subnegotiation: the client's report, and the server's request.
constexpr std::uint8_t kIs = 0;
constexpr std::uint8_t kSend = 1;

bool ServerDoes(std::uint8_t option) { return option == kBinary || option == kEcho || option == kSuppressGoAhead; }

bool ClientMayDo(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

}  // namespace

TelnetCodec::TelnetCodec() {
  local_.fill(Agreement::kNo);
  remote_.fill(Agreement::kNo);
}

void TelnetCodec::Answer(std::uint8_t verb, std::uint8_t option, ByteSink& reply) {
  reply.Put(kIac);
  reply.Put(verb);
  reply.Put(option);
}

void TelnetCodec::Open(ByteSink& reply) {
  for (std::uint8_t option : {kEcho, kSuppressGoAhead, kBinary}) {
    local_[option] = Agreement::kAsked;
    Answer(kWill, option, reply);
  }
  for (std::uint8_t option : {kSuppressGoAhead, kBinary}) {
    remote_[option] = Agreement::kAsked;
    Answer(kDo, option, reply);
  }
}

void TelnetCodec::AskTerminal(ByteSink& reply) {
  terminalAsked_ = true;
  Answer(kDo, kTerminalType, reply);
  Answer(kDo, kWindowSize, reply);
}

bool TelnetCodec::TerminalOption(std::uint8_t option) const {
  return terminalAsked_ && (option == kTerminalType || option == kWindowSize);
}

bool TelnetCodec::TerminalAnswer(std::uint8_t verb, std::uint8_t option, ByteSink& reply) {
  if (!TerminalOption(option) || (verb != kWill && verb != kWont)) return false;
  if (verb == kWill && option == kTerminalType && !typeAsked_) {
    typeAsked_ = true;
    for (std::uint8_t b : {kIac, kSb, kTerminalType, kSend, kIac, kSe}) reply.Put(b);
  }
  return true;
}

void TelnetCodec::EndReport() {
  if (reportOption_ == kWindowSize && reportLength_ >= 4) {
    columns_ = report_[0] << 8 | report_[1];
    rows_ = report_[2] << 8 | report_[3];
  } else if (reportOption_ == kTerminalType && reportLength_ >= 1 && report_[0] == kIs) {
    typeLength_ = 0;
    for (std::size_t i = 1; i < reportLength_ && typeLength_ < kMaxType; ++i) {
      const std::uint8_t c = report_[i];
      // A name is printable ASCII; anything else in it is the client's fault.
      if (c > 0x20 && c < 0x7F) type_[typeLength_++] = static_cast<char>(c);
    }
  }
  reportLength_ = 0;
}

void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option, ByteSink& reply) {
  const bool aboutClient = verb == kWill || verb == kWont;
  const bool enable = verb == kWill || verb == kDo;
  Agreement& state = aboutClient ? remote_[option] : local_[option];
  const bool acceptable = aboutClient ? ClientMayDo(option) : ServerDoes(option);
  const std::uint8_t agree = aboutClient ? (enable ? kDo : kDont) : (enable ? kWill : kWont);
  const std::uint8_t refuse = aboutClient ? kDont : kWont;

  switch (state) {
    case Agreement::kNo:
      if (!enable) break;  // already off: nothing to say
      if (acceptable) {
        state = Agreement::kYes;
        Answer(agree, option, reply);
      } else {
        Answer(refuse, option, reply);
      }
      break;
    case Agreement::kYes:
      if (enable) break;  // already on
      state = Agreement::kNo;
      Answer(agree, option, reply);  // acknowledging the switch-off
      break;
    case Agreement::kAsked:
      // The answer to our own request: taken as it is, never answered.
      state = enable ? Agreement::kYes : Agreement::kNo;
      break;
  }
}

void TelnetCodec::Command(std::uint8_t byte, ByteSink& data) {
  switch (byte) {
    case kIac:  // an escaped FFh in the data
      data.Put(kIac);
      afterCr_ = false;
      state_ = State::kData;
      break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = byte;
      state_ = State::kOption;
      break;
    case kSb:
      state_ = State::kSubOption;
      break;
    default:  // NOP, data mark, break, interrupt, AYT, erase, go-ahead, a stray SE
      state_ = State::kData;
      break;
  }
}

void TelnetCodec::Decode(const std::uint8_t* in, std::size_t n, ByteSink& data, ByteSink& reply) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t byte = in[i];
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else if (afterCr_ && (byte == kNul || byte == kLf)) {
          afterCr_ = false;  // CR NUL and CR LF are one Enter
        } else {
          data.Put(byte);
          afterCr_ = byte == kCr;
        }
        break;
      case State::kCommand:
        Command(byte, data);
        break;
      case State::kOption:
        if (!TerminalAnswer(verb_, byte, reply)) Negotiate(verb_, byte, reply);
        state_ = State::kData;
        break;
      case State::kSubOption:
        if (TerminalOption(byte)) {
          reportOption_ = byte;
          reportLength_ = 0;
          state_ = State::kReport;
        } else {
          state_ = byte == kIac ? State::kSubCommand : State::kSub;
        }
        break;
      case State::kReport:
        if (byte == kIac) {
          state_ = State::kReportIac;
        } else if (reportLength_ < kMaxReport) {
          report_[reportLength_++] = byte;
        }
        break;
      case State::kReportIac:
        if (byte == kIac) {  // an escaped FFh inside the report
          if (reportLength_ < kMaxReport) report_[reportLength_++] = byte;
          state_ = State::kReport;
          break;
        }
        EndReport();
        state_ = State::kData;
        if (byte != kSe) Command(byte, data);  // a report cut off by another command: the command is read as such
        break;
      case State::kSub:
        if (byte == kIac) state_ = State::kSubCommand;
        break;
      case State::kSubCommand:
        if (byte == kSe) {
          state_ = State::kData;
        } else if (byte == kIac) {
          state_ = State::kSub;  // an escaped FFh inside the subnegotiation
        } else {
          Command(byte, data);  // a subnegotiation left unterminated: the command ends it
        }
        break;
    }
  }
}

void TelnetCodec::Encode(std::uint8_t byte, ByteSink& out) {
  // Outside binary mode a CR is CR LF or CR NUL on the wire; the NUL goes
  // when the next byte shows the CR was a bare one.
  if (sentCr_ && byte != kLf) out.Put(kNul);
  sentCr_ = byte == kCr && !LocalEnabled(kBinary);
  out.Put(byte);
  if (byte == kIac) out.Put(kIac);
}

}  // namespace net
