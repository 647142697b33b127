// A UTF-8 caller's line: CP437 out as UTF-8, UTF-8 in as CP437, with cut and
// malformed sequences, bounded memory and honest back-pressure.
#include "platform/lines/utf8_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>

#include "net/charset/cp437_utf8_codec.h"
#include "tests/support/case_names.h"
#include "tests/support/line_pump.h"

namespace {

using net::Cp437Utf8Codec;
using platform::Utf8Line;
using testing_support::CountingListener;
using testing_support::NameByWhat;
using testing_support::SendAll;
using testing_support::TakeAll;

// A byte sink into a string.
struct StringSink : net::ByteSink {
  // One byte is added for each Put, so its size is the number of bytes the codec gave out; the
  // widest-letter check counts on that.
  std::string bytes;
  void Put(std::uint8_t byte) override { bytes.push_back(static_cast<char>(byte)); }
};

// Encode is static and keeps nothing between calls, so each CP437 byte stands alone. The cast
// keeps bytes from 0x80 up in the range 128 to 255 where char is signed.
std::string Encoded(const std::string& cp437) {
  StringSink out;
  for (char c : cp437) Cp437Utf8Codec::Encode(static_cast<std::uint8_t>(c), out);
  return out.bytes;
}

// A letter may span several Decode calls, so one codec must see the whole string. Finish comes
// last and turns a sequence still open into a question mark: "ok\xE2\x95" gives "ok?".
std::string Decoded(const std::string& utf8) {
  Cp437Utf8Codec codec;
  StringSink out;
  for (char c : utf8) codec.Decode(static_cast<std::uint8_t>(c), out);
  codec.Finish(out);
  return out.bytes;
}

TEST(Cp437Utf8Codec, SendsLettersAndBordersAsUtf8AndControlCodesAsTheyAre) {
  EXPECT_EQ(Encoded("\xC9\xCD\xBB"), "\u2554\u2550\u2557");
  // The hex escape takes all hex digits that follow it. It ends here because 's' is none; a word
  // going on with a to f would need its literal split.
  EXPECT_EQ(Encoded("\x99sterreich"), "\u00D6sterreich");
  EXPECT_EQ(Encoded("What is \xAB + \xAC?"), "What is \u00BD + \u00BC?");
  EXPECT_EQ(Encoded("\x1B[1;33m\r\n\a\b\x7F"), "\x1B[1;33m\r\n\a\b\x7F") << "ANSI and line ends unchanged";
  EXPECT_EQ(Encoded("\xFF\xFE\xE1"), "\u00A0\u25A0\u00DF");
  // The widest encoding in the upper half must equal kMaxEncoded exactly. A constant too small
  // would overrun a buffer sized by it, one too large would waste room.
  std::size_t widest = 0;
  for (int b = 0x80; b < 0x100; ++b) widest = std::max(widest, Encoded(std::string(1, static_cast<char>(b))).size());
  EXPECT_EQ(widest, Cp437Utf8Codec::kMaxEncoded);
}

// One input and its answer; the label in what becomes part of the test's name through NameByWhat.
struct DecodeCase {
  const char* what;
  std::string utf8;
  std::string cp437;
};

class Utf8Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decoding, GivesCp437WithOneQuestionMarkForEachLetterItCannotGive) {
  EXPECT_EQ(Decoded(GetParam().utf8), GetParam().cp437);
}

// A start that was valid so far counts as one letter: E2 95 before 'z' gives a single mark and 'z'
// is kept, and C3 after E2 begins a new letter. Bytes that can't belong together count singly, so
// C0 AF E0 80 AF gives five marks. The arrow U+2190 must not become its CP437 code 0x1B, or a
// typed glyph would act as ESC; the Greek beta shares 0xE1 with the sharp s.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Decoding,
    ::testing::Values(
        DecodeCase{"letters", "\u00D6sterreich \u00BD \u00E9", "\x99sterreich \xAB \x82"},
        DecodeCase{"box drawing", "\u2554\u2550\u2557", "\xC9\xCD\xBB"}, DecodeCase{"a look-alike", "\u03B2", "\xE1"},
        DecodeCase{"ASCII controls and keys", "\x1B[A\r\x08\x7F", "\x1B[A\r\x08\x7F"},
        DecodeCase{"letters CP437 lacks", "\u20AC \u6F22 \U0001F600", "? ? ?"},
        DecodeCase{"glyphs of control codes stay letters", "\u2190\u263A\u2302", "???"},
        DecodeCase{"a CP437 byte sent raw", "\x99sterreich", "?sterreich"},
        DecodeCase{"a lone continuation", "a\x80z", "a?z"},
        DecodeCase{"a sequence broken off by ASCII", "\xC3z\xE2\x95z", "?z?z"},
        DecodeCase{"a sequence broken off by another", "\xE2\xC3\x96", "?\x99"},
        DecodeCase{"overlong forms", "\xC0\xAF\xE0\x80\xAF", "?????"}, DecodeCase{"a surrogate", "\xED\xA0\x80", "???"},
        DecodeCase{"past U+10FFFF", "\xF4\x90\x80\x80", "????"}, DecodeCase{"cut at the end", "ok\xE2\x95", "ok?"}),
    NameByWhat{});

TEST(Cp437Utf8Codec, ALetterCutBetweenTwoReadsWaitsForItsRest) {
  Cp437Utf8Codec codec;
  StringSink out;
  codec.Decode(0xE2, out);
  codec.Decode(0x95, out);
  // Two of the three bytes of U+2554 are in. Nothing may come out yet, not even a question mark,
  // since the third can still make the letter whole.
  EXPECT_EQ(out.bytes, "");
  EXPECT_TRUE(codec.Waiting());
  codec.Decode(0x94, out);
  EXPECT_EQ(out.bytes, "\xC9");
  EXPECT_FALSE(codec.Waiting());
}

// The line beneath, as the tests set it: bytes waiting, room for a number of
// bytes to send, and whether the caller is still there.  Received bytes stay
// readable after the end, as on every real line.
class FakeLine final : public platform::Line {
 public:
  // The notice goes out after the whole batch is queued, so a listener that reads at once finds
  // all of it.
  void Receive(const std::string& bytes) {
    for (char c : bytes) input.push_back(static_cast<std::uint8_t>(c));
    Notify();
  }
  // Tests that want the room to open without a notice write to room directly instead.
  void OpenRoom(std::size_t n) {
    room += n;
    Notify();
  }
  void End() {
    connected = false;
    Notify();
  }

  // With ended set the line still counts as connected while input holds bytes, and drops when the
  // last one is taken. With connected false it is down at once, whatever is left.
  bool Connected() const override { return connected && !(ended && input.empty()); }
  std::size_t Available() const override { return input.size(); }
  // Needs a byte waiting: front() on an empty deque is undefined, so ask Available() first.
  std::uint8_t Take() override {
    const std::uint8_t b = input.front();
    input.pop_front();
    return b;
  }
  // A line with nobody on it always says yes, so a sender isn't held up for ever; Send then drops
  // the byte.
  bool CanSend() const override { return !connected || room > 0; }
  void Send(std::uint8_t byte) override {
    if (!connected) return;
    // A byte sent without room fails the test and is not recorded. ASSERT returns from the
    // function, which works here because Send returns void.
    ASSERT_GT(room, 0u) << "sent past the room there was";
    --room;
    sent.push_back(static_cast<char>(byte));
  }
  void HangUp() override {
    ++hangUps;
    connected = false;
    // Unread input is gone after a hang-up, unlike after ended, which leaves it readable.
    input.clear();
  }

  std::deque<std::uint8_t> input;
  std::string sent;
  // Large enough that tests not about back-pressure never run out; the others set it to a few
  // bytes.
  std::size_t room = 1 << 20;
  bool connected = true;
  // Set straight by the test, so no notice goes with it and the line above has to find out by
  // asking.
  bool ended = false;
  int hangUps = 0;
};

class Utf8LineTest : public ::testing::Test {
 protected:
  Utf8LineTest() {
    auto fake = std::make_unique<FakeLine>();
    // The pointer is taken before the move, as fake is empty afterwards. The line owns the object,
    // so beneath holds only as long as line does.
    beneath = fake.get();
    line = std::make_unique<Utf8Line>(std::move(fake));
    line->SetListener(&listener);
  }
  FakeLine* beneath;
  std::unique_ptr<Utf8Line> line;
  CountingListener listener;
};

TEST_F(Utf8LineTest, CarriesTheDoorsCp437AndTheCallersUtf8) {
  SendAll(*line, "\xC9\xCD\xBB \x99sterreich\r\n");
  EXPECT_EQ(beneath->sent, "\u2554\u2550\u2557 \u00D6sterreich\r\n");
  // The last two bytes begin the euro sign, E2 82 AC. They are held back, so the first reading
  // stops after the space.
  beneath->Receive("\u00D6sterreich \xE2\x82");
  EXPECT_GT(listener.changes, 0);
  EXPECT_EQ(TakeAll(*line), "\x99sterreich ");
  beneath->Receive("\xAC!");
  EXPECT_EQ(TakeAll(*line), "?!") << "the euro sign, cut between two reads, then sent whole";
}

TEST_F(Utf8LineTest, CanSendIsFalseUntilTheLineBeneathTookTheWholeLetter) {
  beneath->room = 1;
  ASSERT_TRUE(line->CanSend());
  line->Send(0xC9);  // three bytes of UTF-8, room for one
  EXPECT_EQ(beneath->sent, "\xE2");
  EXPECT_FALSE(line->CanSend());
  line->Send(0xCD);  // a sender that ignored CTS: this letter is lost whole
  beneath->OpenRoom(1);
  EXPECT_EQ(beneath->sent, "\xE2\x95");
  EXPECT_FALSE(line->CanSend());
  const int before = listener.changes;
  // The last byte of 0xC9, 0x94, goes out. No trace of 0xCD follows although nine more bytes would
  // fit, which shows it was dropped and not queued.
  beneath->OpenRoom(10);
  EXPECT_EQ(beneath->sent, "\u2554");
  EXPECT_TRUE(line->CanSend());
  EXPECT_GT(listener.changes, before) << "the modem hears that room opened";
  line->Send('A');
  EXPECT_EQ(beneath->sent, "\u2554A");
}

TEST_F(Utf8LineTest, ALetterWaitingHoldsCanSendFalseEvenWhenRoomOpenedUnannounced) {
  beneath->room = 1;
  line->Send(0xCD);
  // Written directly and not through OpenRoom, so the line above gets no notice and still holds
  // two bytes of the letter.
  beneath->room = 10;  // the system took output, and nobody said so yet
  EXPECT_FALSE(line->CanSend()) << "a byte sent now would be lost";
  line->Flush();  // the machine flushes before it waits: what waits goes on
  EXPECT_EQ(beneath->sent, "\u2550");
  EXPECT_TRUE(line->CanSend());
}

TEST_F(Utf8LineTest, TakesFromTheLineBeneathOnlyWhatItHasRoomFor) {
  std::string flood;
  for (int i = 0; i < 10000; ++i) flood += "\u00D6";
  beneath->Receive(flood);
  EXPECT_LE(line->Available(), 64u);
  // The letters take 20000 bytes. At most 64 decoded ones cost 128 of them, and up to 2 more may
  // have been taken for a letter in progress, so over 19870 must still be beneath.
  EXPECT_GT(beneath->Available(), 2 * 10000u - 2 * 64u - 2) << "the rest waits beneath, where back-pressure works";
  // All 10000 letters arrive though 64 at most are held at once, so taking bytes must also fetch
  // more from beneath.
  EXPECT_EQ(TakeAll(*line), std::string(10000, '\x99'));
}

TEST_F(Utf8LineTest, TheEndOfTheLineComesAfterTheLastDecodedByteAndACutLetterIsAQuestionMark) {
  beneath->Receive("ab\xC3");
  beneath->ended = true;  // the input ended after these bytes
  EXPECT_TRUE(line->Connected());
  EXPECT_EQ(line->Take(), 'a');
  EXPECT_EQ(line->Take(), 'b');
  // The lone C3 becomes a question mark only because the input has ended; otherwise it would go on
  // waiting for its second byte.
  ASSERT_EQ(line->Available(), 1u);
  EXPECT_EQ(line->Take(), '?');
  EXPECT_FALSE(line->Connected());
  const int before = listener.changes;
  // Nothing beneath gives notice of the end, so the line itself asks for a turn at time 0, and
  // that turn tells the listener exactly once.
  ASSERT_EQ(line->NextDeadline(), 0) << "carrier loss is told at the next turn";
  line->OnTime(0);
  EXPECT_EQ(listener.changes, before + 1);
}

TEST_F(Utf8LineTest, OutputToNobodyIsThrownAwayAndHangingUpReachesTheLineBeneath) {
  beneath->Receive("waiting");
  line->HangUp();
  EXPECT_EQ(beneath->hangUps, 1);
  EXPECT_EQ(line->Available(), 0u);
  EXPECT_FALSE(line->Connected());
  EXPECT_TRUE(line->CanSend()) << "never holds the door up";
  // The letter is accepted and thrown away; nothing may stay pending, or CanSend would turn false
  // on a dead line.
  line->Send(0xC9);
  EXPECT_EQ(beneath->sent, "");
}

}  // namespace
