/*
 * Tests the telnet codec as a plain byte converter, with no socket. Received bytes go into Decode,
 * which parts them into data for the door and replies for the caller; outgoing bytes go into
 * Encode one at a time. Two tables drive the receiving side, and single tests follow the option
 * state and the escaping. Each test makes its own codec and calls Open first, with a sink of its
 * own for the opening offers, so that they never mix with the replies being compared.
 */
#include "net/telnet/telnet_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/text.h"

namespace {

using net::ByteSink;
using net::TelnetCodec;
using testing_support::Bytes;
namespace tn = net::telnet;

// Keeps the output as a std::string, where NUL and FFh bytes count like any others, so a whole
// exchange is checked with one comparison.
struct StringSink : ByteSink {
  std::string bytes;
  void Put(std::uint8_t b) override { bytes.push_back(static_cast<char>(b)); }
};

const std::string kIac = Bytes({255});

// One row of the decoding table. The chunks go to the same codec in turn, so a row with several
// chunks checks what the codec remembers between reads; `what` also names the test.
struct DecodeCase {
  const char* what;
  std::vector<std::string> chunks;  // received in these pieces
  std::string data;                 // what the door gets
  std::string reply;                // what the server answers
};

class TelnetDecode : public ::testing::TestWithParam<DecodeCase> {};

// Both sinks collect over all the chunks, so a row fixes the total data and the total reply, not
// which read produced them.
TEST_P(TelnetDecode, GivesDataAndOnlyNeededAnswers) {
  const DecodeCase& c = GetParam();
  TelnetCodec codec;
  StringSink opening;
  codec.Open(opening);
  StringSink data;
  StringSink reply;
  for (const std::string& chunk : c.chunks) {
    codec.Decode(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size(), data, reply);
  }
  EXPECT_EQ(data.bytes, c.data);
  EXPECT_EQ(reply.bytes, c.reply);
}

// The command bytes are 255 IAC, 251 WILL, 252 WONT, 253 DO, 254 DONT, 250 and 240 for the start
// and end of a subnegotiation. A refusal mirrors the request: DO 24 (255 253 24) gets WONT 24 (255
// 252 24), and WILL 31 gets DONT 31. WONT and DONT for an option that is off get no answer, which
// keeps two sides from answering each other forever. In 13 13 10 the LF belongs to the second CR
// only, so two CRs come out.
INSTANTIATE_TEST_SUITE_P(
    Table, TelnetDecode,
    ::testing::Values(
        DecodeCase{"PlainText", {"hello"}, "hello", ""},
        DecodeCase{"EscapedIac", {Bytes({'a', 255, 255, 'b'})}, Bytes({'a', 255, 'b'}), ""},
        DecodeCase{"EscapedIacSplit", {Bytes({'a', 255}), Bytes({255, 'b'})}, Bytes({'a', 255, 'b'}), ""},
        DecodeCase{"CrNulIsCr", {Bytes({'y', 13, 0, 'n'})}, Bytes({'y', 13, 'n'}), ""},
        DecodeCase{"CrLfIsCr", {Bytes({13, 10})}, Bytes({13}), ""},
        DecodeCase{"CrLfSplitAcrossReads", {Bytes({'x', 13}), Bytes({10, 'z'})}, Bytes({'x', 13, 'z'}), ""},
        DecodeCase{"CrCrLfIsTwoEnters", {Bytes({13, 13, 10})}, Bytes({13, 13}), ""},
        DecodeCase{"LoneLfStays", {Bytes({'a', 10, 0})}, Bytes({'a', 10, 0}), ""},
        DecodeCase{"CrThenOtherKeepsBoth", {Bytes({13, 'q'})}, Bytes({13, 'q'}), ""},
        DecodeCase{"CommandsIgnored", {Bytes({'a', 255, 241, 255, 246, 255, 249, 'b'})}, "ab", ""},
        // Answers to our own offers are taken silently.
        DecodeCase{"AgreementsToOurOffers",
                   {Bytes({255, 253, 1, 255, 253, 3, 255, 253, 0, 255, 251, 0, 255, 251, 3})},
                   "",
                   ""},
        DecodeCase{"RepeatedAgreementNotAnswered", {Bytes({255, 253, 1, 255, 253, 1, 255, 253, 1})}, "", ""},
        DecodeCase{"UnknownDoRefused", {Bytes({255, 253, 24})}, "", Bytes({255, 252, 24})},
        DecodeCase{"UnknownWillRefused", {Bytes({255, 251, 31})}, "", Bytes({255, 254, 31})},
        DecodeCase{"ClientEchoRefused", {Bytes({255, 251, 1})}, "", Bytes({255, 254, 1})},
        DecodeCase{"UnknownWontDontSilent", {Bytes({255, 252, 24, 255, 254, 24})}, "", ""},
        DecodeCase{"RefusalOfOurOfferSilent", {Bytes({255, 254, 1, 255, 252, 0})}, "", ""},
        DecodeCase{"UnknownRequestsAnsweredEachTime",
                   {Bytes({255, 253, 24, 255, 253, 24})},
                   "",
                   Bytes({255, 252, 24, 255, 252, 24})},
        DecodeCase{"NegotiationSplitEveryByte",
                   {Bytes({255}), Bytes({253}), Bytes({39}), Bytes({'k'})},
                   "k",
                   Bytes({255, 252, 39})},
        DecodeCase{
            "SubnegotiationSkipped", {Bytes({'a', 255, 250, 24, 0, 'x', 't', 'e', 'r', 'm', 255, 240, 'b'})}, "ab", ""},
        DecodeCase{"SubnegotiationWithEscapedIacAndSplit",
                   {Bytes({255, 250, 31, 255}), Bytes({255, 0, 80, 255}), Bytes({240, 'c'})},
                   "c",
                   ""},
        DecodeCase{"UnendedSubnegotiationEndsAtACommand",
                   {Bytes({255, 250, 24, 1, 255, 253, 24, 'd'})},
                   "d",
                   Bytes({255, 252, 24})},
        DecodeCase{"LongSubnegotiationStoresNothing",
                   {Bytes({255, 250, 24}) + std::string(100000, 'z') + Bytes({255, 240}) + "ok"},
                   "ok",
                   ""}),
    testing_support::NameByWhat());

// Fixes the offers and their order: WILL for 1, 3 and 0, then DO for 3 and 0. The telnet line's
// tests expect the same 15 bytes on the socket, so a change here must be made there too.
TEST(TelnetNegotiation, ServerOffersEchoAndSuppressGoAheadAndAsksForBinary) {
  TelnetCodec codec;
  StringSink opening;
  codec.Open(opening);
  EXPECT_EQ(opening.bytes, Bytes({255, 251, 1, 255, 251, 3, 255, 251, 0, 255, 253, 3, 255, 253, 0}));
}

// Open has already offered ECHO, so the first DO is an answer and stays silent. After that only a
// change of state is answered: twelve bytes come in and six go out, one WONT and one WILL.
TEST(TelnetNegotiation, OptionsSwitchedOffAndOnAgainAreAcknowledgedOnce) {
  TelnetCodec codec;
  StringSink opening, data, reply;
  codec.Open(opening);
  const std::string in = Bytes({255, 253, 1,    // DO ECHO: agreed to our offer
                                255, 254, 1,    // DONT ECHO: acknowledged with WONT
                                255, 254, 1,    // again: already off, silent
                                255, 253, 1});  // DO ECHO: accepted with WILL
  codec.Decode(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(), data, reply);
  EXPECT_EQ(reply.bytes, Bytes({255, 252, 1, 255, 251, 1}));
  EXPECT_TRUE(codec.LocalEnabled(tn::kEcho));
}

// The reply limit must hold for each call, not just on average, because a command begun in one
// read may be finished in the next. The third piece, from byte 14, starts with the last byte of
// one command and holds two whole ones: seven bytes read can call for three answers, nine bytes.
TEST(TelnetNegotiation, AFloodOfRequestsNeverAnswersMoreThanItReads) {
  TelnetCodec codec;
  StringSink opening, data, reply;
  codec.Open(opening);
  std::string in;
  // WONT and WILL take turns, so each request differs from the one before and cannot be passed
  // over as a repeat.
  for (int i = 0; i < 1000; ++i) in += Bytes({255, i % 2 ? 251 : 252, 0});  // WILL/WONT BINARY flapping
  std::size_t total = 0;
  for (std::size_t i = 0; i < in.size(); i += 7) {
    // The 3000 bytes make 428 full pieces of seven and a last one of four; without the min the
    // last call would read past the end of the string.
    const std::size_t n = std::min<std::size_t>(7, in.size() - i);
    const std::size_t before = reply.bytes.size();
    codec.Decode(reinterpret_cast<const std::uint8_t*>(in.data() + i), n, data, reply);
    EXPECT_LE(reply.bytes.size() - before, TelnetCodec::MaxReply(n));
    total += n;
  }
  EXPECT_EQ(total, in.size());
  EXPECT_TRUE(data.bytes.empty());
}

// What follows a CR depends on the next byte, so Encode can add the NUL only when that byte comes.
// CR LF goes out as 13 10, CR 42h as 13 0 42h, and CR CR LF as 13 0 13 10.
TEST(TelnetEncode, EscapesIacAndSendsBareCrAsCrNulUntilBinaryIsAgreed) {
  TelnetCodec codec;
  StringSink opening, data, reply;
  codec.Open(opening);
  StringSink out;
  for (std::uint8_t b : {0x41, 0xFF, 0x0D, 0x0A, 0x0D, 0x42, 0x0D, 0x0D, 0x0A}) codec.Encode(b, out);
  EXPECT_EQ(out.bytes, Bytes({0x41, 255, 255, 13, 10, 13, 0, 0x42, 13, 0, 13, 10}));

  // A DO from the client agrees to what this side sends, which is why LocalEnabled is the state to
  // look at. FFh is still doubled in binary mode.
  const std::string agree = Bytes({255, 253, 0});  // DO BINARY
  codec.Decode(reinterpret_cast<const std::uint8_t*>(agree.data()), agree.size(), data, reply);
  ASSERT_TRUE(codec.LocalEnabled(tn::kBinary));
  StringSink binary;
  for (std::uint8_t b : {0xFF, 0x0D, 0x0A}) codec.Encode(b, binary);
  EXPECT_EQ(binary.bytes, Bytes({255, 255, 13, 10}));
}

// The line keeps kMaxEncoded bytes of room for each byte of output; a byte
// that took more would be dropped when the send buffer is full.  The
// encoder's state is whether binary mode is agreed and whether the last byte
// was a CR whose NUL is still owed.
TEST(TelnetEncode, NoByteInAnyStateTakesMoreThanTheRoomKeptForIt) {
  struct State {
    const char* what;
    bool binary;
    bool afterCr;
  };
  const State states[] = {{"text mode", false, false},
                          {"text mode after a CR", false, true},
                          {"binary mode", true, false},
                          {"binary mode after a CR", true, true}};
  // The largest size seen over 4 states times 256 bytes. The limit inside the loop and the
  // equality after it together pin kMaxEncoded to the exact worst case.
  std::size_t longest = 0;
  for (const State& state : states) {
    for (int byte = 0; byte <= 255; ++byte) {
      // A fresh codec for each byte, since a CR left over from the previous round would change the
      // state under test.
      TelnetCodec codec;
      StringSink opening, data, reply, out;
      codec.Open(opening);
      if (state.binary) {
        const std::string agree = Bytes({255, 253, 0});
        codec.Decode(reinterpret_cast<const std::uint8_t*>(agree.data()), agree.size(), data, reply);
        ASSERT_TRUE(codec.LocalEnabled(tn::kBinary));
      }
      if (state.afterCr) codec.Encode(13, out);
      // Measured after the CR has gone out, so the count holds only what the tested byte causes,
      // an owed NUL included.
      const std::size_t before = out.bytes.size();
      codec.Encode(static_cast<std::uint8_t>(byte), out);
      const std::size_t encoded = out.bytes.size() - before;
      EXPECT_LE(encoded, TelnetCodec::kMaxEncoded) << state.what << ", byte " << byte;
      longest = std::max(longest, encoded);
    }
  }
  EXPECT_EQ(longest, TelnetCodec::kMaxEncoded);  // the room is not wasted either

  // The worst case spelled out: in text mode, FFh after a CR brings the owed NUL and its own
  // doubled byte, three bytes for one.
  TelnetCodec codec;
  StringSink opening, out;
  codec.Open(opening);
  codec.Encode(13, out);
  codec.Encode(255, out);
  EXPECT_EQ(out.bytes, Bytes({13, 0, 255, 255}));
}

}  // namespace

namespace {

// One row of the terminal report table. An empty `type` and 0 columns mean that no report was
// read.
struct TerminalCase {
  const char* what;
  bool ask;           // the server asked for the terminal's type and window
  std::string bytes;  // the client's
  std::string data;   // what the door gets
  std::string reply;  // what the server answers
  std::string type;   // the terminal type read
  int columns;
};

class TelnetTerminal : public ::testing::TestWithParam<TerminalCase> {};

// The terminal's reports are read by the codec only where it asked for them:
// elsewhere TTYPE and NAWS are options like any other it does not do.
TEST_P(TelnetTerminal, ReadsTheReportsItAskedFor) {
  const TerminalCase& c = GetParam();
  TelnetCodec codec;
  StringSink opening;
  codec.Open(opening);
  // The requests go to the opening sink, so `reply` holds only what Decode answers.
  if (c.ask) codec.AskTerminal(opening);
  StringSink data;
  StringSink reply;
  // A byte at a time: every report is cut between reads.
  for (const char byte : c.bytes) {
    const auto b = static_cast<std::uint8_t>(byte);
    codec.Decode(&b, 1, data, reply);
  }
  EXPECT_EQ(data.bytes, c.data);
  EXPECT_EQ(reply.bytes, c.reply);
  EXPECT_EQ(codec.TerminalType(), c.type);
  EXPECT_EQ(codec.Columns(), c.columns);
}

// A window report gives the width first, high byte then low: 0 132 is 132 columns. A doubled 255
// counts once, so 255 255 0 is the width FF00h. A report cut off by a command still counts for
// what had arrived, here 80 columns. These names hold spaces and commas, which gtest does not
// allow in test names, so CaseName converts them.
INSTANTIATE_TEST_SUITE_P(
    Table, TelnetTerminal,
    ::testing::Values(
        TerminalCase{"not asked, TTYPE is refused", false, Bytes({255, 251, 24}), "", Bytes({255, 254, 24}), "", 0},
        TerminalCase{"not asked, a report is skipped", false, Bytes({255, 250, 31, 0, 80, 0, 24, 255, 240, 'a'}), "a",
                     "", "", 0},
        TerminalCase{"asked, the type is asked for once", true, Bytes({255, 251, 24, 255, 251, 24, 255, 251, 31}), "",
                     Bytes({255, 250, 24, 1, 255, 240}), "", 0},
        TerminalCase{"asked, both reports", true, Bytes({255, 250, 24, 0, 'v', 't', '1', '0', '0', 255, 240,
                                                         255, 250, 31, 0, 132, 0,   43,  255, 240, 'a'}),
                     "a", "", "vt100", 132},
        TerminalCase{"asked, a report cut off by a command", true,
                     Bytes({255, 250, 31, 0, 80, 0, 24, 255, 251, 3, 'a'}), "a", "", "", 80},
        TerminalCase{"asked, an escaped FFh in a report", true, Bytes({255, 250, 31, 255, 255, 0, 0, 24, 255, 240}), "",
                     "", "", 0xff00}),
    [](const auto& info) { return testing_support::CaseName(info.param.what); });

}  // namespace
