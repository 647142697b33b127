/*
 * Checks how ParseFrontEndOptions turns a list of words into a FrontEndOptions, or refuses it with
 * a message. Lists that must be accepted go through Parse, which reports a refusal as a failure
 * and hands the options back for the field checks. Lists that must be refused are rows of one
 * table, which a parameterised test feeds to the parser directly. Ports and drives are numbered
 * from zero in the options, so --com1 fills ports[0] and drive C fills drives[2]. The last test
 * looks at the usage text instead of the parser.
 */
#include "apps/orvandiq-pc/front_end_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/case_names.h"

namespace {

using front_end::FrontEndOptions;
using front_end::ParseFrontEndOptions;
using front_end::PortPlug;
using platform::UartKind;
using Dtr = platform::HayesSettings::Dtr;
using Kind = PortPlug::Kind;
using net::Charset;

// A refusal is recorded with EXPECT_TRUE because the fatal ASSERT macros cannot be used in a
// function that returns a value. The calling test therefore goes on after a refusal, with whatever
// the parser had filled in by then.
FrontEndOptions Parse(const std::vector<std::string>& args) {
  FrontEndOptions options;
  std::string error;
  EXPECT_TRUE(ParseFrontEndOptions(args, options, error)) << error;
  return options;
}

TEST(FrontEndOptions, NothingGivenMeansEmptyPortsWith16550AsAndNoDoorArguments) {
  const FrontEndOptions o = Parse({});
  for (const PortPlug& p : o.ports) EXPECT_EQ(p.kind, Kind::kNone);
  for (UartKind u : o.uarts) EXPECT_EQ(u, UartKind::k16550A);
  // The default is neither of the two consoles that --console can name.
  EXPECT_EQ(o.console, FrontEndOptions::Console::kAuto);
  EXPECT_TRUE(o.doorArguments.empty());
  // An unset optional tells "not given" from every number. A plain 0 could not, as --escape takes
  // 0 to 255.
  EXPECT_FALSE(o.modem.escapeCharacter.has_value());
}

TEST(FrontEndOptions, EveryKindOfPlugInBothSpellings) {
  // COM2's plug is a word of its own after the option, the others follow an equals sign; both
  // spellings must give the same result.
  const FrontEndOptions o =
      Parse({"--com1=stdio", "--com2", "socket:7", "--com3=telnet:0.0.0.0:2323", "--com4=serial:/dev/ttyUSB0"});
  EXPECT_EQ(o.ports[0].kind, Kind::kStdio);
  EXPECT_EQ(o.ports[1].kind, Kind::kSocket);
  EXPECT_EQ(o.ports[1].socketFd, 7);
  EXPECT_EQ(o.ports[2].kind, Kind::kTelnet);
  EXPECT_EQ(o.ports[2].address, "0.0.0.0");
  EXPECT_EQ(o.ports[2].port, 2323);
  EXPECT_EQ(o.ports[3].kind, Kind::kSerial);
  EXPECT_EQ(o.ports[3].device, "/dev/ttyUSB0");
  // The result is an index into ports, so 0 means COM1.
  EXPECT_EQ(front_end::StdioPort(o), 0);
}

TEST(FrontEndOptions, TelnetListensOnLoopbackUnlessAnAddressIsGiven) {
  EXPECT_EQ(Parse({"--com1=telnet:23"}).ports[0].address, "127.0.0.1");
  // The brackets part the colons of an IPv6 address from the one before the port: "[::]:2424"
  // gives the address "::", without brackets, and port 2424.
  const FrontEndOptions v6 = Parse({"--com2=telnet:[::]:2424"});
  EXPECT_EQ(v6.ports[1].address, "::");
  EXPECT_EQ(v6.ports[1].port, 2424);
  // Port 0 is accepted for a listener, where it leaves the choice of a free port to the system.
  // For connect: the table below has it refused.
  EXPECT_EQ(Parse({"--com1=telnet:localhost:0"}).ports[0].address, "localhost");
}

TEST(FrontEndOptions, ConnectBackGoesToTheLoopbackAddressUnlessAHostIsGiven) {
  const FrontEndOptions o =
      Parse({"--com1=connect:5000", "--com2=connect:bbs.example:6000", "--com3", "connect:[::1]:7000"});
  EXPECT_EQ(o.ports[0].kind, Kind::kConnect);
  EXPECT_EQ(o.ports[0].address, "127.0.0.1");
  EXPECT_EQ(o.ports[0].port, 5000);
  EXPECT_EQ(o.ports[1].address, "bbs.example");
  EXPECT_EQ(o.ports[1].port, 6000);
  EXPECT_EQ(o.ports[2].address, "::1");
}

TEST(FrontEndOptions, TheHostsHandOverIsCp437AndAFolderSearchUnlessToldOtherwise) {
  const FrontEndOptions plain = Parse({"--com1=stdio"});
  for (Charset c : plain.charsets) EXPECT_EQ(c, Charset::kCp437);
  EXPECT_EQ(plain.dropFile, "");
  // COM2's charset comes before its plug, so plugging a port must not reset its charset. The blank
  // in the drop file's path shows that a word is taken whole, without being split again.
  const FrontEndOptions o = Parse({"--com2-charset=utf8", "--com2=telnet:2323", "--com3-charset", "utf-8",
                                   "--com3-charset=cp437", "--dropfile", "/bbs/node 1/DOOR32.SYS"});
  EXPECT_EQ(o.charsets[1], Charset::kUtf8) << "kept when the port is plugged after it";
  EXPECT_EQ(o.charsets[2], Charset::kCp437) << "the last one given wins";
  EXPECT_EQ(o.dropFile, "/bbs/node 1/DOOR32.SYS");
}

TEST(FrontEndOptions, UartsModemAndConsole) {
  // --uart sets all four ports and a numbered option after it changes just its own: COM1 and COM2
  // keep the 8250, while COM3 and COM4 get theirs.
  const FrontEndOptions o = Parse({"--uart=8250", "--uart3=16550", "--uart4", "16450", "--escape=1", "--guard", "25",
                                   "--dtr=0", "--echo=off", "--console=headless"});
  EXPECT_EQ(o.uarts[0], UartKind::k8250);
  EXPECT_EQ(o.uarts[1], UartKind::k8250);
  EXPECT_EQ(o.uarts[2], UartKind::k16550);
  EXPECT_EQ(o.uarts[3], UartKind::k16450);
  // An unset optional equals no number, so this also proves that the value was stored.
  EXPECT_EQ(o.modem.escapeCharacter, 1);
  EXPECT_EQ(o.modem.guardTime, 25);
  EXPECT_EQ(o.modem.dtrHandling, Dtr::kIgnore);
  EXPECT_EQ(Parse({"--dtr", "2"}).modem.dtrHandling, Dtr::kHangUp);
  EXPECT_EQ(o.modem.echo, false);
  EXPECT_EQ(o.console, FrontEndOptions::Console::kHeadless);
}

TEST(FrontEndOptions, EverythingAfterTheDoubleDashIsTheDoorsOwn) {
  // Only the first double dash is taken away. The second is the door's, and so is --com2=stdio,
  // which would otherwise clash with COM1 for the standard streams.
  const FrontEndOptions o = Parse({"--com1=stdio", "--", "/L", "--com2=stdio", "--", "/D", "5"});
  EXPECT_EQ(o.doorArguments, (std::vector<std::string>{"/L", "--com2=stdio", "--", "/D", "5"}));
  EXPECT_EQ(o.ports[1].kind, Kind::kNone);
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"-h"}).help);
}

TEST(FrontEndOptions, DrivesAndTheJournalFile) {
  // A drive letter counts in either case, and its place in the alphabet from zero is the index:
  // "e:" fills drives[4]. A relative folder is kept as written.
  const FrontEndOptions o =
      Parse({"--drive=C:/srv/bbs", "--drive", "e:relative/folder", "--log=/var/log/o.log", "--version"});
  EXPECT_EQ(o.drives[2], "/srv/bbs");
  EXPECT_EQ(o.drives[4], "relative/folder");
  EXPECT_EQ(o.drives[3], "");
  EXPECT_EQ(o.logFile, "/var/log/o.log");
  EXPECT_TRUE(o.version);
  EXPECT_EQ(Parse({"--drive=C:/a", "--drive=c:/b"}).drives[2], "/b");  // the last one wins
  EXPECT_FALSE(o.journalScreens) << "events alone unless asked";
  EXPECT_TRUE(Parse({"--journal=screens"}).journalScreens);
  EXPECT_FALSE(Parse({"--journal", "screens", "--journal=events"}).journalScreens);
}

TEST(FrontEndOptions, ANewSeasonWithItsFolderOrWithout) {
  // The folder is taken only after an equals sign, unlike the value of --com2 or --drive, which
  // may be the next word. Here the next word is the double dash, and it must still open the door's
  // arguments.
  const FrontEndOptions beside = Parse({"--new-season", "--", "/P", "X"});
  EXPECT_TRUE(beside.newSeason);
  EXPECT_EQ(beside.seasonArchive, "");
  EXPECT_EQ(beside.doorArguments, (std::vector<std::string>{"/P", "X"}));
  const FrontEndOptions archived = Parse({"--new-season=/srv/bbs/seasons"});
  EXPECT_TRUE(archived.newSeason);
  EXPECT_EQ(archived.seasonArchive, "/srv/bbs/seasons");
  EXPECT_FALSE(Parse({}).newSeason);
}

struct BadCase {
  const char* what;
  std::vector<std::string> args;
  // A part of the expected message, sought anywhere in it, so the wording around it may change. It
  // must not be empty, since an empty text is found in every message.
  const char* message;
};

class FrontEndRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(FrontEndRefuses, WithAMessageThatSaysWhatIsWrong) {
  FrontEndOptions o;
  std::string error;
  EXPECT_FALSE(ParseFrontEndOptions(GetParam().args, o, error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

// Most rows fail on a single word, but three refuse a pair of options that conflict: UTF-8 with a
// serial device, stdio on two ports, and stdio with the terminal console. The colons decide two
// telnet rows: "telnet::23" leaves nothing before the port's colon, so the address is empty, while
// "telnet:::1:23" has several colons in its address and must have brackets.
INSTANTIATE_TEST_SUITE_P(
    Table, FrontEndRefuses,
    ::testing::Values(
        BadCase{"no COM5", {"--com5=stdio"}, "unknown option --com5"},
        BadCase{"unknown plug", {"--com1=modem"}, "cannot plug 'modem'"},
        BadCase{"socket not a number", {"--com1=socket:x"}, "descriptor number"},
        BadCase{"socket without a number", {"--com1=socket:"}, "descriptor number"},
        BadCase{"telnet port too big", {"--com1=telnet:70000"}, "0 to 65535"},
        BadCase{"telnet without a port", {"--com1=telnet:"}, "0 to 65535"},
        BadCase{"telnet empty address", {"--com1=telnet::23"}, "address before the port is empty"},
        BadCase{"IPv6 without brackets", {"--com1=telnet:::1:23"}, "brackets"},
        BadCase{"no colon after brackets", {"--com1=telnet:[::1]23"}, "[ADDRESS]:PORT"},
        BadCase{"serial without a device", {"--com1=serial:"}, "wants a device"},
        BadCase{"connect without a port", {"--com1=connect:"}, "connect: wants a TCP port"},
        BadCase{"connect to port 0", {"--com1=connect:0"}, "1 to 65535"},
        BadCase{"connect empty host", {"--com1=connect::23"}, "connect: the address before"},
        BadCase{"unknown charset", {"--com1-charset=latin1"}, "utf8 or cp437, not 'latin1'"},
        BadCase{"charset of COM5", {"--com5-charset=utf8"}, "unknown option --com5-charset"},
        BadCase{"UTF-8 on a serial device",
                {"--com2=serial:/dev/ttyS1", "--com2-charset=utf8"},
                "a serial device passes its bytes as they are"},
        BadCase{"drop file without a path", {"--dropfile="}, "--dropfile wants the path"},
        BadCase{"unknown UART", {"--uart=16750"}, "unknown UART '16750'"},
        BadCase{"escape too big", {"--escape=256"}, "0 to 255"},
        BadCase{"negative guard time", {"--guard=-1"}, "0 to 255"},
        BadCase{"DTR neither 0 nor 2", {"--dtr=1"}, "0 (as &D0"},
        BadCase{"echo neither on nor off", {"--echo=yes"}, "on or off"},
        BadCase{"unknown console", {"--console=vga"}, "terminal or headless"},
        BadCase{"option without a value", {"--com1"}, "wants a value"},
        BadCase{"door argument before the dashes", {"/L"}, "goes after --"},
        BadCase{"two ports on stdio", {"--com1=stdio", "--com2=stdio"}, "only one port"},
        BadCase{"stdio and the terminal console", {"--com1=stdio", "--console=terminal"}, "cannot share the terminal"},
        BadCase{"a drive without a folder", {"--drive=C:"}, "a drive letter and a folder"},
        BadCase{"a drive without a letter", {"--drive=/srv/bbs"}, "a drive letter and a folder"},
        BadCase{"a drive that is no letter", {"--drive=1:/srv"}, "a drive letter and a folder"},
        BadCase{"a log without a file", {"--log="}, "--log wants a file"},
        BadCase{"a journal of something else", {"--journal=all"}, "events or screens, not 'all'"},
        BadCase{"a new season with an empty folder", {"--new-season="}, "the folder for the old lists"}),
    testing_support::NameByWhat());

TEST(FrontEndUsage, ExplainsEveryOption) {
  const std::string usage = front_end::FrontEndUsage("orvandiq-pc");
  // Each entry must stand in the usage text letter for letter, placeholders such as N and FD
  // included. The blanks around the bare double dash keep the start of an option such as --help
  // from matching it.
  for (const char* option : {"--comN=stdio",
                             "socket:FD",
                             "telnet:[ADDR:]PORT",
                             "connect:[HOST:]PORT",
                             "serial:DEVICE",
                             "--comN=none",
                             "--uart=",
                             "--uartN=",
                             "--escape=",
                             "--guard=",
                             "--dtr=",
                             "--echo=",
                             "--console=terminal",
                             "--console=headless",
                             "--help",
                             "0.0.0.0",
                             " -- ",
                             "--dropfile=PATH",
                             "DOOR32.SYS",
                             "DOOR.SYS",
                             "DORINFOn.DEF",
                             "--comN-charset=utf8|cp437",
                             "--drive=X:FOLDER",
                             "--log=FILE",
                             "--journal=events|screens",
                             "--new-season[=FOLDER]",
                             "--version"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // Walks the text from newline to newline. The length leaves the newline out, and 79 keeps a line
  // from filling the last column of an 80-column screen.
  for (std::size_t start = 0, end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
}

}  // namespace
