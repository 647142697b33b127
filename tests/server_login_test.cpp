// The name prompt and the RLogin hand-shake as the server runs them for each
// connection, fed the bytes a client would send.
#include <gtest/gtest.h>

#include <string>

#include "apps/orvandiq-server/login.h"
#include "bridge/caller_name.h"
#include "net/telnet/telnet_codec.h"

namespace {

using net::Charset;
using server::CallerKind;
using server::Login;

// Runs the login without a socket: a test hands it the bytes a client would send and takes what it
// would answer out of its output ring. Feed does both in turn, and emptying the ring is what keeps
// room for the login to read on. A telnet login is begun with Start, which writes the option
// requests and the name prompt; an RLogin login stays silent until the client has spoken.
// Afterwards the tests read the outcome, the name, the terminal's type and size, and the telnet
// state that goes on to the node.
std::string Drain(net::ByteRing& ring) {
  std::string out;
  while (!ring.Empty()) out.push_back(static_cast<char>(ring.Take()));
  return out;
}

// Feeds `bytes` as a server would: never more than ReadRoom at a time, the
// output taken away after each piece.  Gives the output they caused.
std::string Feed(Login& login, const std::string& bytes) {
  // Output left from earlier is thrown away, so the result holds only what these bytes caused. A
  // test that wants to see the opening has to drain it before its first Feed.
  Drain(login.Output());
  std::string out;
  std::size_t at = 0;
  // A login that gives no more room ends the loop with the remaining bytes unsent; without that
  // condition n would be 0 and the loop would not end.
  while (at < bytes.size() && login.ReadRoom() > 0) {
    const std::size_t n = std::min(login.ReadRoom(), bytes.size() - at);
    login.Receive(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), n);
    at += n;
    out += Drain(login.Output());
  }
  return out;
}

struct NameCase {
  const char* label;
  Charset charset;
  // A std::string and not a char pointer, so that a case can hold a NUL, as the five bytes of
  // CrNul do.
  std::string typed;
  std::string name;  // empty: no name yet
};

class TelnetNamePrompt : public ::testing::TestWithParam<NameCase> {};

TEST_P(TelnetNamePrompt, GivesOnlyACheckedName) {
  Login login(CallerKind::kTelnet, GetParam().charset);
  login.Start();
  Feed(login, GetParam().typed);
  // For the cases that give no name it is enough that the login is still going on: it has neither
  // failed nor passed on an empty name.
  if (GetParam().name.empty()) {
    EXPECT_EQ(login.outcome(), Login::Outcome::kGoingOn);
    return;
  }
  ASSERT_EQ(login.outcome(), Login::Outcome::kNamed);
  EXPECT_EQ(login.name(), GetParam().name);
  // Putting the name through the shared check once more must leave it unchanged. A name that the
  // check would still alter or refuse must not get past the prompt.
  const auto checked = bridge::CheckedCallerName(login.name());
  ASSERT_TRUE(checked);
  EXPECT_EQ(*checked, login.name());
}

// In "Adx", backspace, "da" the x goes and Adda is left. After Esc and [ come 40 digits: 30 are
// swallowed, then the sequence is given up and the last 10 are kept as typed text. The 300 letters
// are cut to 25. On a UTF-8 line ë is kept as the code page 437 byte 89 and é as 82, while the
// euro sign, which that page lacks, is left out. Some literals are split because a hexadecimal
// escape would swallow a following d, a or B as another digit.
INSTANTIATE_TEST_SUITE_P(
    Names, TelnetNamePrompt,
    ::testing::Values(NameCase{"Plain", Charset::kCp437, "Ada Lovelace\r", "Ada Lovelace"},
                      NameCase{"CrLf", Charset::kCp437, "Ada\r\n", "Ada"},
                      NameCase{"CrNul", Charset::kCp437, std::string("Ada\r\0", 5), "Ada"},
                      NameCase{"LfAlone", Charset::kCp437, "Ada\n", "Ada"},
                      NameCase{"Trimmed", Charset::kCp437, "   Ada   \r", "Ada"},
                      NameCase{"Backspace", Charset::kCp437, "Adx\bda\r", "Adda"},
                      NameCase{"Delete", Charset::kCp437,
                               "Ax\x7f"
                               "da\r",
                               "Ada"},
                      NameCase{"BackspaceAtStart", Charset::kCp437, "\b\b\bBo\r", "Bo"},
                      NameCase{"ControlCharacters", Charset::kCp437, "A\x01\x02\x1b\x07\tb\r", "Ab"},
                      // Cursor, function and editing keys come as escape sequences, taken whole.
                      NameCase{"LeftArrow", Charset::kCp437, "Jo\x1b[Dy\r", "Joy"},
                      NameCase{"UpArrowInApplicationMode", Charset::kCp437, "Ad\x1bOAa\r", "Ada"},
                      NameCase{"DeleteKey", Charset::kCp437, "Ad\x1b[3~a\r", "Ada"},
                      NameCase{"ShiftedArrowWithParameters", Charset::kCp437, "A\x1b[1;2Cda\r", "Ada"},
                      NameCase{"FunctionKey", Charset::kCp437, "A\x1bOPda\r", "Ada"},
                      NameCase{"AltKey", Charset::kCp437, "A\x1bxda\r", "Ada"},
                      NameCase{"ArrowOnAUtf8Line", Charset::kUtf8, "Zo\x1b[D\xC3\xAB\r", "Zo\x89"},
                      NameCase{"EnterEndsAnUnfinishedSequence", Charset::kCp437, "Ada\x1b[\r", "Ada"},
                      NameCase{"EnterAfterEsc", Charset::kCp437, "Ada\x1b\r", "Ada"},
                      NameCase{"EndlessParametersAreGivenUp", Charset::kCp437, "\x1b[" + std::string(40, '1') + "Bo\r",
                               std::string(10, '1') + "Bo"},
                      NameCase{"Long", Charset::kCp437, std::string(300, 'x') + "\r", std::string(25, 'x')},
                      NameCase{"IacEscapedFFIsNoName", Charset::kCp437,
                               "\xff\xff"
                               "Bo\r",
                               "Bo"},
                      NameCase{"Cp437BytesOnACp437Line", Charset::kCp437, "Jos\xC3\xA9\r", "Jos\xC3\xA9"},
                      NameCase{"Utf8OnAUtf8Line", Charset::kUtf8, "Jos\xC3\xA9\r", "Jos\x82"},
                      NameCase{"NotInCp437OnAUtf8Line", Charset::kUtf8,
                               "\xE2\x82\xAC"
                               "uro\r",
                               "uro"},
                      NameCase{"CutUtf8KeepsTheEnter", Charset::kUtf8, "Bo\xC3\r", "Bo"},
                      NameCase{"OnlySpacesAsksAgain", Charset::kCp437, "     \r", ""},
                      NameCase{"EmptyAsksAgain", Charset::kCp437, "\r", ""},
                      NameCase{"NoEnterYet", Charset::kCp437, "Ada", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TelnetNamePrompt, EchoesWhatItKeepsAndAsksAgainForAnEmptyName) {
  Login login(CallerKind::kTelnet, Charset::kCp437);
  login.Start();
  const std::string opening = Drain(login.Output());
  EXPECT_NE(opening.find("Your name: "), std::string::npos);
  // Rubbing out is echoed as backspace, space, backspace: step back, blank the character, step
  // back again. A caller's terminal does not erase on a backspace alone.
  EXPECT_EQ(Feed(login,
                 "A\x01"
                 "b\b"),
            "Ab\b \b");  // no echo of the control character
  // The A is still in the line from the Feed before; the backspace removes it, and the two spaces
  // trim to nothing, so Enter finds an empty name and the prompt comes again.
  EXPECT_NE(Feed(login, "\b  \r").find("A name has 1 to 25 characters.\r\nYour name: "), std::string::npos);
  EXPECT_EQ(Feed(login, std::string(26, 'z')), std::string(25, 'z') + "\a");  // the 26th rings
}

TEST(TelnetNamePrompt, EscapeSequencesAreNeitherEchoedNorKept) {
  Login login(CallerKind::kTelnet, Charset::kCp437);
  login.Start();
  Drain(login.Output());
  // The closing letters D and C belong to the arrow keys and must be swallowed too, or the name
  // would become JoDCy.
  EXPECT_EQ(Feed(login, "Jo\x1b[D\x1b[Cy"), "Joy");
  // Esc alone, the rest of the name typed after it: the next key counts.
  EXPECT_EQ(Feed(login, "\x1b"), "");
  // How the bytes arrive decides here: Esc and x in one piece are an Alt key and both are dropped,
  // as in the AltKey case, while an s that comes in a later piece than the Esc is an ordinary
  // letter.
  EXPECT_EQ(Feed(login, "s\r"), "s\r\n");
  EXPECT_EQ(login.name(), "Joys");
}

TEST(TelnetNamePrompt, AUtf8CallerSeesCp437EchoedAsUtf8) {
  Login login(CallerKind::kTelnet, Charset::kUtf8);
  login.Start();
  // The two bytes are kept as the one code page 437 byte 82 and turned back for the echo, so the
  // caller sees the letter that was typed.
  EXPECT_EQ(Feed(login, "\xC3\xA9"), "\xC3\xA9");
}

TEST(TelnetNamePrompt, ReadsTheTerminalTypeAndWindowWithoutRefusingThem) {
  using namespace net::telnet;
  Login login(CallerKind::kTelnet, Charset::kCp437);
  login.Start();
  const std::string opening = Drain(login.Output());
  EXPECT_NE(opening.find("\xff\xfd\x18"), std::string::npos);  // DO TTYPE
  EXPECT_NE(opening.find("\xff\xfd\x1f"), std::string::npos);  // DO NAWS
  // FF FB is WILL: the client agrees to both options it was asked for. Agreeing to an option
  // already requested needs no further answer, so the only reply is the request for the terminal's
  // type.
  const std::string answer = Feed(login, "\xff\xfb\x18\xff\xfb\x1f");
  EXPECT_EQ(answer, "\xff\xfa\x18\x01\xff\xf0");  // SB TTYPE SEND, and no DONT for either
  Feed(login, std::string("\xff\xfa\x18\x00"
                          "xterm-256color\xff\xf0\xff\xfa\x1f\x00\x84\x00\x2b\xff\xf0",
                          30));
  EXPECT_EQ(login.TerminalType(), "xterm-256color");
  // The window comes as two numbers of two bytes, the high byte first: 00 84 is 132 columns and 00
  // 2B is 43 rows.
  EXPECT_EQ(login.Columns(), 132);
  EXPECT_EQ(login.Rows(), 43);
  // The client agrees to binary both ways: the codec handed to the node knows it.
  Feed(login, std::string("\xff\xfd\x00\xff\xfb\x00", 6) + "Ada\r");
  EXPECT_EQ(login.name(), "Ada");
  EXPECT_TRUE(login.stream().telnet().LocalEnabled(kBinary));
  EXPECT_TRUE(login.stream().telnet().RemoteEnabled(kBinary));
}

TEST(TelnetNamePrompt, ATerminalTypeReportOfAnyLengthStaysBounded) {
  Login login(CallerKind::kTelnet, Charset::kCp437);
  login.Start();
  // Everything past kMaxType is dropped, yet the report is still followed to its end mark FF F0.
  // Otherwise the surplus letters would be taken as typed, and the name would not be Bo.
  Feed(login, "\xff\xfb\x18\xff\xfa\x18" + std::string(1, '\0') + std::string(100000, 'v') +
                  "\xff\xf0"
                  "Bo\r");
  EXPECT_EQ(login.TerminalType(), std::string(net::TelnetCodec::kMaxType, 'v'));
  EXPECT_EQ(login.name(), "Bo");
}

TEST(TelnetNamePrompt, NegotiationThatIsNeverReadStopsBeingRead) {
  // A client that sends requests and never reads the answers: the login
  // stops taking bytes once the answers fill its buffer; memory stays put.
  Login login(CallerKind::kTelnet, Charset::kCp437);
  login.Start();
  std::string flood;
  // FF FD is DO, here for the options 100 to 199 over and over. Each request takes three bytes, so
  // the flood is 300000 bytes long, and the refusals pile up in the output.
  for (int i = 0; i < 100000; ++i) flood += std::string("\xff\xfd") + static_cast<char>(100 + i % 100);
  std::size_t taken = 0;
  while (login.ReadRoom() > 0 && taken < flood.size()) {
    // Unlike Feed, this loop does not empty the output, so ReadRoom sinks to 0 and ends it long
    // before the flood is used up.
    const std::size_t n = std::min(login.ReadRoom(), flood.size() - taken);
    login.Receive(reinterpret_cast<const std::uint8_t*>(flood.data() + taken), n);
    taken += n;
  }
  EXPECT_LT(taken, flood.size());
  EXPECT_LE(login.Output().Size(), Login::kOutputBytes);
  // The login is only held up, not failed: a client that is slow to read its answers must not be
  // dropped for that here.
  EXPECT_EQ(login.outcome(), Login::Outcome::kGoingOn);
}

struct HandshakeCase {
  const char* label;
  std::string bytes;
  // What the bytes must lead to. The name below is compared only for kNamed, so the other cases
  // leave it empty.
  Login::Outcome outcome;
  std::string name;
};

class RloginLogin : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(RloginLogin, NamesTheCallerFromTheClientUser) {
  Login login(CallerKind::kRlogin, Charset::kCp437);
  login.Start();
  EXPECT_TRUE(login.Output().Empty()) << "the client speaks first";
  const std::string out = Feed(login, GetParam().bytes);
  ASSERT_EQ(login.outcome(), GetParam().outcome) << login.failure();
  if (GetParam().outcome == Login::Outcome::kNamed) {
    EXPECT_EQ(login.name(), GetParam().name);
    // The one byte sent back is the NUL with which an RLogin server accepts the hand-shake; the
    // client shows nothing before it has come.
    EXPECT_EQ(out, std::string(1, '\0'));
  }
  if (GetParam().outcome == Login::Outcome::kFailed) {
    EXPECT_FALSE(login.failure().empty());
  }
}

// A hand-shake is a NUL, then the client's user, the server's user and the terminal with its
// speed, each closed by a NUL; the first user gives the name, and a tag like [DP] is taken off.
// Short has no last field yet and goes on waiting, but 65 letters without a NUL fail instead of
// being gathered further. NotStartingWithNul is cut by the literal to "ada", and its first byte
// already decides. Control characters, which the telnet prompt skips, make the hand-shake fail.
INSTANTIATE_TEST_SUITE_P(
    Handshakes, RloginLogin,
    ::testing::Values(
        HandshakeCase{"Whole", std::string("\0ada\0ada\0ansi-bbs/38400\0", 24), Login::Outcome::kNamed, "ada"},
        HandshakeCase{"TagOfADoorNetwork", std::string("\0[DP]Grace Hopper\0x\0xtrn=ORV/9600\0", 34),
                      Login::Outcome::kNamed, "Grace Hopper"},
        HandshakeCase{"Short", std::string("\0ada\0ada", 8), Login::Outcome::kGoingOn, ""},
        HandshakeCase{"NotStartingWithNul", "ada\0", Login::Outcome::kFailed, ""},
        HandshakeCase{"Overlong", std::string("\0", 1) + std::string(65, 'a'), Login::Outcome::kFailed, ""},
        HandshakeCase{"ControlCharacterInTheName", std::string("\0a\x1b[2Jb\0x\0t/1\0", 14), Login::Outcome::kFailed,
                      ""},
        HandshakeCase{"LineEndInTheName", std::string("\0a\r\nb\0x\0t/1\0", 12), Login::Outcome::kFailed, ""},
        HandshakeCase{"OnlySpaces", std::string("\0   \0x\0t/1\0", 11), Login::Outcome::kFailed, ""},
        HandshakeCase{"EmptyUser", std::string("\0\0x\0t/1\0", 8), Login::Outcome::kFailed, ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RloginLogin, TheTerminalTypeDropsItsSpeed) {
  Login login(CallerKind::kRlogin, Charset::kCp437);
  Feed(login, std::string("\0ada\0ada\0ansi-bbs/38400\0", 24));
  // The third field is "ansi-bbs/38400"; it is cut at the slash, so the type can be compared with
  // names of terminals.
  EXPECT_EQ(login.TerminalType(), "ansi-bbs");
}

TEST(RloginLogin, AUtf8ListenerTakesAUtf8NameAndRefusesOneOutsideCp437) {
  Login good(CallerKind::kRlogin, Charset::kUtf8);
  // The é arrives as C3 A9 and is kept as 82, the same byte that the telnet prompt makes of it.
  Feed(good, std::string("\0Jos\xC3\xA9\0x\0t/1\0", 13));
  EXPECT_EQ(good.name(), "Jos\x82");
  Login bad(CallerKind::kRlogin, Charset::kUtf8);
  // E2 82 AC is the euro sign. At the telnet prompt it is left out and the rest of the name
  // stands; here the login fails as a whole, since RLogin has no prompt at which the caller could
  // see the change and type the name again.
  Feed(bad, std::string("\0\xE2\x82\xAC\0x\0t/1\0", 11));
  EXPECT_EQ(bad.outcome(), Login::Outcome::kFailed);
}

}  // namespace
