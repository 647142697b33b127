/*
 * Feeds the bytes that terminals send for keys into a KeyDecoder and checks the PC keys that come
 * out, in order and with nothing extra. The table cases go through DecodeAll, which feeds a whole
 * string in one call and then lets the wait run out, so they test the mapping apart from the
 * timing. The timing tests call Feed, Expire and Deadline themselves with invented times, so
 * nothing sleeps. The decoder appends to a vector that the caller owns, and Show turns both the
 * result and the expectation into text for the comparison.
 */
#include "platform/console/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

using platform::KeyDecoder;
using platform::MicroTime;
using platform::PcKey;

// The flag keeps two code spaces apart: Plain(59) is a semicolon, while Ext(59) is F1.
PcKey Plain(std::uint8_t code) { return PcKey{false, code}; }
PcKey Ext(std::uint8_t code) { return PcKey{true, code}; }

// Comparing this text makes a failure readable. Ext(59) followed by Plain('x') gives "0,59 120 ",
// so a lost extended flag shows up as a difference too.
std::string Show(const std::vector<PcKey>& keys) {
  std::string s;
  for (const PcKey& k : keys) s += (k.extended ? "0," : "") + std::to_string(k.code) + " ";
  return s;
}

// Everything fed at once, then time left to run out.
std::vector<PcKey> DecodeAll(const std::string& bytes) {
  // A new decoder for each call, so a sequence left half open by one case cannot change the next.
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.Feed(bytes, 1'000, keys);
  // Without this step a trailing lone ESC would still be held back and no key would appear for it.
  decoder.Expire(1'000 + KeyDecoder::kEscapeWait, keys);
  return keys;
}

struct SequenceCase {
  const char* what;
  // A std::string because the Ctrl-@ case holds a zero byte, at which a plain C string would end.
  std::string bytes;
  std::vector<PcKey> keys;
};

// GoogleTest finds this by argument lookup and prints the description; otherwise it would dump the
// raw bytes of the struct.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.what; }

class KeySequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(KeySequences, BecomeThePcKeys) {
  const SequenceCase& c = GetParam();
  // An empty expectation is a real check: it fails if even one byte of a dropped sequence comes
  // out as a key.
  EXPECT_EQ(Show(DecodeAll(c.bytes)), Show(c.keys)) << c.what;
}

// The UTF-8 cases go through Unicode to CP437: c3 a9 is é, which is 0x82 there. The glyph ☺ has
// CP437 code 1, the same number as Ctrl-A, so it must yield nothing. In the stray byte case the
// literal is split after \xff because a hex escape would otherwise swallow the following "a" as
// another digit.
INSTANTIATE_TEST_SUITE_P(
    Ordinary, KeySequences,
    ::testing::Values(SequenceCase{"letters and digits", "aZ1", {Plain('a'), Plain('Z'), Plain('1')}},
                      SequenceCase{"Enter", "\r", {Plain(13)}}, SequenceCase{"Backspace as DEL", "\x7f", {Plain(8)}},
                      SequenceCase{"Backspace as Ctrl-H", "\b", {Plain(8)}},
                      SequenceCase{"Ctrl-C in raw mode", "\x03", {Plain(3)}},
                      SequenceCase{"Tab, Ctrl-S, Ctrl-Q", "\t\x13\x11", {Plain(9), Plain(19), Plain(17)}},
                      SequenceCase{"Ctrl-@ (NUL) is the PC's extended 3", std::string(1, '\0'), {Ext(3)}},
                      SequenceCase{"UTF-8 letters become CP437", "\xc3\xa9\xc3\x9f", {Plain(0x82), Plain(0xE1)}},
                      SequenceCase{"a character outside CP437 is dropped", "x\xe2\x82\xacy", {Plain('x'), Plain('y')}},
                      SequenceCase{"a control-range glyph is not a control key", "\xe2\x98\xba", {}},
                      SequenceCase{"a stray high byte is dropped",
                                   "\xff"
                                   "a\x80",
                                   {Plain('a')}}),
    testing_support::NameByWhat());

// One key has several encodings, and all must meet in one PC code. In the xterm form the number
// after the semicolon is the modifier: 2 is Shift, 3 Alt, 5 Ctrl; rxvt uses a final $ for Shift
// and ^ for Ctrl. F1 to F10 run from 59, with Shift from 84, Ctrl from 94 and Alt from 104, so
// Alt-F10 is 104 + 9 = 113. F11 and F12 lie outside these runs, at 133 and up.
INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, KeySequences,
    ::testing::Values(
        SequenceCase{"xterm/tmux F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {Ext(59), Ext(60), Ext(61), Ext(62)}},
        SequenceCase{"VT220 F5-F12",
                     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
                     {Ext(63), Ext(64), Ext(65), Ext(66), Ext(67), Ext(68), Ext(133), Ext(134)}},
        SequenceCase{"rxvt F1-F4", "\x1b[11~\x1b[12~\x1b[13~\x1b[14~", {Ext(59), Ext(60), Ext(61), Ext(62)}},
        SequenceCase{"Linux console F1-F5",
                     "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
                     {Ext(59), Ext(60), Ext(61), Ext(62), Ext(63)}},
        SequenceCase{"xterm Shift-F1-F4", "\x1b[1;2P\x1b[1;2Q\x1b[1;2R\x1b[1;2S", {Ext(84), Ext(85), Ext(86), Ext(87)}},
        SequenceCase{"xterm Shift-F5-F12",
                     "\x1b[15;2~\x1b[17;2~\x1b[18;2~\x1b[19;2~\x1b[20;2~\x1b[21;2~\x1b[23;2~\x1b[24;2~",
                     {Ext(88), Ext(89), Ext(90), Ext(91), Ext(92), Ext(93), Ext(135), Ext(136)}},
        SequenceCase{"old xterm/konsole Shift-F1", "\x1bO2P", {Ext(84)}},
        SequenceCase{"rxvt and Linux console Shift-F3-F10 (F13-F20)",
                     "\x1b[25~\x1b[26~\x1b[28~\x1b[29~\x1b[31~\x1b[32~\x1b[33~\x1b[34~",
                     {Ext(86), Ext(87), Ext(88), Ext(89), Ext(90), Ext(91), Ext(92), Ext(93)}},
        SequenceCase{"rxvt Shift-F11, Shift-F12", "\x1b[23$\x1b[24$", {Ext(135), Ext(136)}},
        SequenceCase{"Ctrl-F1, Ctrl-F12", "\x1b[1;5P\x1b[24;5~", {Ext(94), Ext(138)}},
        SequenceCase{"Alt-F10, Alt-F11", "\x1b[21;3~\x1b[23;3~", {Ext(113), Ext(139)}},
        SequenceCase{"rxvt Ctrl-F5", "\x1b[15^", {Ext(98)}}),
    testing_support::NameByWhat());

// Shift leaves a cursor key's code alone, but Ctrl and Alt change it: Up is 72 with or without
// Shift, 141 with Ctrl and 152 with Alt. In rxvt's lower-case forms the introducer tells the
// modifier, so ESC [ a is Shift-Up and ESC O a is Ctrl-Up. The application keypad gives plain
// characters, each 0x40 below its final byte: p (0x70) becomes '0' (0x30).
INSTANTIATE_TEST_SUITE_P(
    EditingKeys, KeySequences,
    ::testing::Values(
        SequenceCase{"cursor keys", "\x1b[A\x1b[B\x1b[D\x1b[C", {Ext(72), Ext(80), Ext(75), Ext(77)}},
        SequenceCase{
            "cursor keys in application mode", "\x1bOA\x1bOB\x1bOD\x1bOC", {Ext(72), Ext(80), Ext(75), Ext(77)}},
        SequenceCase{"VT220/Linux/tmux editing keys",
                     "\x1b[1~\x1b[4~\x1b[5~\x1b[6~\x1b[2~\x1b[3~",
                     {Ext(71), Ext(79), Ext(73), Ext(81), Ext(82), Ext(83)}},
        SequenceCase{"rxvt Home, End", "\x1b[7~\x1b[8~", {Ext(71), Ext(79)}},
        SequenceCase{"xterm Home, End", "\x1b[H\x1b[F\x1bOH\x1bOF", {Ext(71), Ext(79), Ext(71), Ext(79)}},
        SequenceCase{"xterm Shift-Up keeps the scan code", "\x1b[1;2A", {Ext(72)}},
        SequenceCase{
            "xterm Ctrl-Left, Ctrl-Right, Ctrl-Home", "\x1b[1;5D\x1b[1;5C\x1b[1;5H", {Ext(115), Ext(116), Ext(119)}},
        SequenceCase{"xterm Alt-Up, Alt-Del", "\x1b[1;3A\x1b[3;3~", {Ext(152), Ext(163)}},
        SequenceCase{"rxvt Shift-Up and Ctrl-Up", "\x1b[a\x1bOa", {Ext(72), Ext(141)}},
        SequenceCase{"rxvt Shift-Ins, Ctrl-PgUp", "\x1b[2$\x1b[5^", {Ext(82), Ext(132)}},
        SequenceCase{"Shift-Tab", "\x1b[Z", {Ext(15)}},
        SequenceCase{
            "keypad in application mode", "\x1bOp\x1bOy\x1bOM\x1bOk", {Plain('0'), Plain('9'), Plain(13), Plain('+')}}),
    testing_support::NameByWhat());

// An unknown sequence must be swallowed up to its final byte, and the ordinary letters around it
// show that decoding resumes right there. In "\x1b[1 qz" the q is still part of the sequence and
// only z is typed. A huge number must not wrap round to a known key. A control byte or a new ESC
// abandons the open sequence but keeps its own meaning.
INSTANTIATE_TEST_SUITE_P(
    Dropped, KeySequences,
    ::testing::Values(SequenceCase{"unknown final byte", "a\x1b[5zb", {Plain('a'), Plain('b')}},
                      SequenceCase{"unknown number", "\x1b[99~\x1b[0~x", {Plain('x')}},
                      SequenceCase{"terminal report with a private marker", "\x1b[?1;2c\x1b[>0;95;0cq", {Plain('q')}},
                      SequenceCase{"intermediate byte", "\x1b[1 qz", {Plain('z')}},
                      SequenceCase{"too many parameters", "\x1b[1;2;3;4;5;6~k", {Plain('k')}},
                      SequenceCase{"a huge parameter", "\x1b[99999999999999~k", {Plain('k')}},
                      SequenceCase{"CSI letter with a number other than 1", "\x1b[2A\x1b[3P", {}},
                      SequenceCase{"unknown Linux function letter", "\x1b[[Zw", {Plain('w')}},
                      SequenceCase{"unknown SS3 letter", "\x1bO~e", {Plain('e')}},
                      SequenceCase{"a control byte cuts a sequence off", "\x1b[1;\r", {Plain(13)}},
                      SequenceCase{"an ESC starts a new sequence", "\x1b[1;\x1b[B", {Ext(80)}},
                      SequenceCase{"a cut-off sequence at the end", "\x1b[15;", {}}),
    testing_support::NameByWhat());

// ESC is both a key and the start of a sequence, and the next byte decides. In "\x1b\x1b[A" the
// second ESC makes the first one a key, then opens the sequence for Up. With two bare ESCs, the
// second becomes a key only when the wait runs out.
INSTANTIATE_TEST_SUITE_P(
    Escape, KeySequences,
    ::testing::Values(SequenceCase{"a lone ESC", "\x1b", {Plain(27)}},
                      SequenceCase{"ESC then a letter is Esc and the letter", "\x1bx", {Plain(27), Plain('x')}},
                      SequenceCase{"two ESCs", "\x1b\x1b", {Plain(27), Plain(27)}},
                      SequenceCase{"ESC followed at once by a sequence", "\x1b\x1b[A", {Plain(27), Ext(72)}},
                      SequenceCase{"ESC then Enter", "\x1b\r", {Plain(27), Plain(13)}}),
    testing_support::NameByWhat());

TEST(KeyDecoder, OnRxvtAndTheLinuxConsoleF11AndF12AreShiftF1AndShiftF2) {
  const std::pair<const char*, bool> terms[] = {{"rxvt", true},    {"rxvt-unicode-256color", true},
                                                {"linux", true},   {"xterm", false},
                                                {"screen", false}, {"tmux-256color", false}};
  for (const auto& [term, shifted] : terms) EXPECT_EQ(platform::ShiftF1IsF11(term), shifted) << term;

  // The flag changes only the unmodified 23~ and 24~, which would otherwise be F11 and F12 (133
  // and 134).
  KeyDecoder rxvt(true);
  std::vector<PcKey> keys;
  // Shift-F1, Shift-F2; rxvt's own Shift-F11 and xterm's modified F11 keep their meaning.
  rxvt.Feed("\x1b[23~\x1b[24~\x1b[23$\x1b[23;5~\x1b[33~", 0, keys);
  // No Expire is needed, as each sequence here is complete with its final byte.
  EXPECT_EQ(Show(keys), Show({Ext(84), Ext(85), Ext(135), Ext(137), Ext(92)}));
}

TEST(KeyDecoderTiming, LoneEscapeWaitsForTheDeadlineThenCounts) {
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  // With nothing held back there is no time to wait for.
  EXPECT_EQ(decoder.Deadline(), platform::kNever);
  decoder.Feed("\x1b", 5'000, keys);
  EXPECT_TRUE(keys.empty());
  ASSERT_EQ(decoder.Deadline(), 5'000 + KeyDecoder::kEscapeWait);
  // One tick before the deadline the ESC must still be held, since the rest of a sequence could
  // yet come.
  decoder.Expire(5'000 + KeyDecoder::kEscapeWait - 1, keys);
  EXPECT_TRUE(keys.empty());
  // The deadline itself already counts as expired, so a caller that wakes exactly then gets the
  // key.
  decoder.Expire(5'000 + KeyDecoder::kEscapeWait, keys);
  EXPECT_EQ(Show(keys), Show({Plain(27)}));
  EXPECT_EQ(decoder.Deadline(), platform::kNever);
}

// Sequences split between reads at every position, the second part within
// the wait, decode as if they came whole.
TEST(KeyDecoderTiming, SequenceSplitAcrossReadsAtAnyPoint) {
  const std::vector<std::pair<std::string, PcKey>> cases = {{"\x1b[1;2P", Ext(84)}, {"\x1b[24;2~", Ext(136)},
                                                            {"\x1bOP", Ext(59)},    {"\x1b[[C", Ext(61)},
                                                            {"\x1b[A", Ext(72)},    {"\xc3\xa9", Plain(0x82)}};
  for (const auto& [bytes, key] : cases) {
    // The cut runs from 1 to size - 1, so neither part is empty; the three bytes of "\x1b[A" are
    // split after ESC and after the bracket.
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      KeyDecoder decoder;
      std::vector<PcKey> keys;
      const MicroTime first = 10'000;
      decoder.Feed(bytes.substr(0, cut), first, keys);
      const MicroTime second = first + KeyDecoder::kEscapeWait - 1;
      // Expire comes before Feed, as when time is checked before new input is read, and must leave
      // the unfinished part in place.
      decoder.Expire(second, keys);
      decoder.Feed(bytes.substr(cut), second, keys);
      EXPECT_EQ(Show(keys), Show({key})) << "cut " << cut << " of " << Show({key});
      EXPECT_EQ(decoder.Deadline(), platform::kNever);
    }
  }
}

// The wait counts from the last byte that came, so a sequence trickling in
// byte by byte is still one key.
TEST(KeyDecoderTiming, WaitCountsFromTheLastByte) {
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  const std::string bytes = "\x1b[15;2~";
  MicroTime t = 0;
  // The seven bytes take almost seven waits in all, so a deadline fixed at the first ESC would
  // have passed long before the final byte.
  for (char c : bytes) {
    t += KeyDecoder::kEscapeWait - 1;
    decoder.Expire(t, keys);
    decoder.Feed(std::string(1, c), t, keys);
  }
  EXPECT_EQ(Show(keys), Show({Ext(88)}));
}

// A sequence whose rest does not come within the wait is dropped: the bytes
// held back ("[1;") never reach the door as keys, where "1" would answer a
// question.  What comes after the wait is typing again.
TEST(KeyDecoderTiming, SequenceCutOffByTheWaitIsDropped) {
  KeyDecoder decoder;
  std::vector<PcKey> keys;
  decoder.Feed("\x1b[1;", 0, keys);
  decoder.Expire(KeyDecoder::kEscapeWait, keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(decoder.Deadline(), platform::kNever);
  // A letter would have ended the sequence had it still been open, so its arrival as a key proves
  // that the decoder has started afresh.
  decoder.Feed("a", KeyDecoder::kEscapeWait + 1, keys);
  EXPECT_EQ(Show(keys), Show({Plain('a')}));
}

}  // namespace
