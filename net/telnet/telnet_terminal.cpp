#include "net/telnet/telnet_terminal.h"

#include "net/telnet/telnet_codec.h"

namespace net {

namespace {

using namespace telnet;

constexpr std::uint8_t kIs = 0;
constexpr std::uint8_t kSend = 1;

bool Ours(std::uint8_t option) { return option == kTerminalType || option == kWindowSize; }

void Put(ByteSink& sink, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) sink.Put(b);
}

}  // namespace

void TelnetTerminalReader::Open(ByteSink& reply) {
  Put(reply, {kIac, kDo, kTerminalType, kIac, kDo, kWindowSize});
}

void TelnetTerminalReader::EndReport() {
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

void TelnetTerminalReader::Filter(const std::uint8_t* in, std::size_t n, ByteSink& out, ByteSink& reply) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t byte = in[i];
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kIac;  // held back until the command shows whose it is
        } else {
          out.Put(byte);
        }
        break;
      case State::kIac:
        if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
          verb_ = byte;
          state_ = State::kVerb;
        } else if (byte == kSb) {
          state_ = State::kSubOption;
        } else {
          Put(out, {kIac, byte});  // an escaped FFh or a command of the codec's
          state_ = State::kData;
        }
        break;
      case State::kVerb:
        state_ = State::kData;
        if (Ours(byte) && (verb_ == kWill || verb_ == kWont)) {
          // The answer to our request.  The type name is asked for once.
          if (verb_ == kWill && byte == kTerminalType && !typeAsked_) {
            typeAsked_ = true;
            Put(reply, {kIac, kSb, kTerminalType, kSend, kIac, kSe});
          }
          break;
        }
        Put(out, {kIac, verb_, byte});
        break;
      case State::kPassOne:
        out.Put(byte);
        state_ = State::kData;
        break;
      case State::kSubOption:
        if (Ours(byte)) {
          reportOption_ = byte;
          reportLength_ = 0;
          state_ = State::kReport;
        } else {
          Put(out, {kIac, kSb, byte});
          state_ = State::kOtherSub;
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
        // A report cut off by another command: the command is read as such.
        if (byte != kSe) {
          state_ = State::kIac;
          const std::uint8_t again[] = {byte};
          Filter(again, 1, out, reply);
        }
        break;
      case State::kOtherSub:
        out.Put(byte);
        if (byte == kIac) state_ = State::kOtherSubIac;
        break;
      case State::kOtherSubIac:
        out.Put(byte);
        if (byte == kSe) {
          state_ = State::kData;
        } else if (byte == kIac || byte == kSb) {
          state_ = State::kOtherSub;
        } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
          state_ = State::kPassOne;  // the codec ends the subnegotiation there and reads an option
        } else {
          state_ = State::kData;
        }
        break;
    }
  }
}

}  // namespace net
