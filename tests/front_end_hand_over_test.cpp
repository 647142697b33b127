// The PC front end taking a caller as today's hosts hand them over: the
// bridge's choices of wiring, and whole visits of the real executable -- a
// DOOR32 host's socket, a host the door connects back to -- played by this
// test as the host.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/orvandiq-pc/front_end.h"
#include "apps/orvandiq-pc/host_hand_over.h"
#include "bridge/bwdoors_writer.h"
#include "tests/support/case_names.h"
#include "tests/support/door_process.h"
#include "tests/support/door_texts.h"
#include "tests/support/journal_capture.h"
#include "tests/support/loopback_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/support/tmux_session.h"

namespace {

using front_end::BridgeHostDropFile;
using front_end::FrontEndOptions;
using front_end::PortPlug;
using net::Charset;
using testing_support::DoorProcess;
using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kThanks;
using testing_support::LoopbackHost;
using testing_support::RunCommand;
using testing_support::TempDir;

// The first two lines carry the wiring: kind 2 is a socket, with the handle as its descriptor, and
// kind 1 is a serial line. The rest is the same for each test, with Hedy Lamarr calling at 38400.
std::string Door32Sys(int commType, int handle) {
  return std::to_string(commType) + "\r\n" + std::to_string(handle) +
         "\r\n38400\r\nTest BBS\r\n1\r\nHedy Lamarr\r\nhedy\r\n30\r\n45\r\n0\r\n1\r\n";
}

// The port stands on the fourth line; "COM0" there makes the visit local. The caller's two names
// are on lines of their own, and the bridge joins them to "ADA LOVELACE".
std::string DorinfoDef(const std::string& port) {
  return "Test BBS\r\nTHE\r\nSYSOP\r\n" + port +
         "\r\n9600 BAUD,N,8,1\r\n0\r\nADA\r\nLOVELACE\r\nLondon\r\n0\r\n"
         "20\r\n30\r\n-1\r\n";
}

std::string ReadSample(const std::string& name) {
  return testing_support::ReadWholeFile(std::string(ORVANDIQ_SOURCE_DIR) + "/docs/samples/" + name);
}

// The text must hold what is to be replaced: when find() comes back with npos, replace() throws
// std::out_of_range.
std::string ReplaceFirst(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// Takes only lines closed by CR LF, empty ones included, and drops what follows the last:
// "a\r\n\r\nb" gives "a" and "".
std::vector<std::string> DosLines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// Bridges a drop file inside the test's own process, without starting the door. Options and
// hand-over are kept between calls, so a second Bridge() sees the wiring the first one put in. The
// hand-over also holds the door's folder for as long as it lives; a test that plays a later start
// must empty it first. Its type is written with the namespace because the fixture has the same
// name.
class HandOver : public ::testing::Test {
 protected:
  bool Bridge(std::string& error) { return BridgeHostDropFile(options, dir.path(), handOver, error); }
  TempDir dir;
  FrontEndOptions options;
  front_end::HandOver handOver;
};

// No drop file is no error: the call succeeds, and the empty source tells that nothing was
// bridged.
TEST_F(HandOver, WithoutAHostDropFileNothingIsWritten) {
  std::string error;
  EXPECT_TRUE(Bridge(error)) << error;
  EXPECT_EQ(handOver.source, "");
  EXPECT_FALSE(dir.Exists("BWDOORS.DAT"));
}

TEST_F(HandOver, ADoor32SocketBecomesComOnesLine) {
  dir.Write("DOOR32.SYS", Door32Sys(2, 9));
  std::string error;
  ASSERT_TRUE(Bridge(error)) << error;
  EXPECT_EQ(handOver.source, dir.File("DOOR32.SYS"));
  EXPECT_EQ(options.ports[0].kind, PortPlug::Kind::kSocket);
  EXPECT_EQ(options.ports[0].socketFd, 9);
  // The name is followed by two empty lines, then the rate and the port number: 38400 and 1 for
  // COM1.
  EXPECT_NE(dir.Read("BWDOORS.DAT").find("\r\nHedy Lamarr\r\n\r\n\r\n38400\r\n1\r\n"), std::string::npos);
  // Started again on the same folder, once this node is over: the
  // BWDOORS.DAT written is newer than the host's file, which is no longer
  // bridged, nor its socket wired.
  handOver = {};
  // Fresh options, since the first ones already have the socket plugged into COM1 and would hide
  // whether it was wired again.
  FrontEndOptions again;
  ASSERT_TRUE(BridgeHostDropFile(again, dir.path(), handOver, error)) << error;
  EXPECT_EQ(handOver.source, "");
  EXPECT_EQ(again.ports[0].kind, PortPlug::Kind::kNone);
}

TEST_F(HandOver, ADoor32SocketThatIsNoneIsNamedWithTheDropFile) {
  dir.Write("DOOR32.SYS", Door32Sys(2, 999));
  std::string error;
  // The bridge only notes the number; whether the descriptor is open is found out when the front
  // end opens its ports. Open() is given the options and not the hand-over, so the drop file's
  // name in its message has to travel with the options. The test counts on descriptor 999 not
  // being open in its own process.
  ASSERT_TRUE(Bridge(error)) << error;
  EXPECT_EQ(front_end::FrontEnd::Open(options, error), nullptr);
  EXPECT_EQ(error, "COM1: descriptor 999 is not open, as " + dir.File("DOOR32.SYS") + " says");
}

TEST_F(HandOver, AWiringThatContradictsTheDoor32SocketIsRefused) {
  dir.Write("DOOR32.SYS", Door32Sys(2, 9));
  options.dropFile = dir.File("DOOR32.SYS");  // bridged each time, though BWDOORS.DAT is then newer
  options.ports[0].kind = PortPlug::Kind::kSocket;
  options.ports[0].socketFd = 9;
  std::string error;
  EXPECT_TRUE(Bridge(error)) << "the same socket given twice: " << error;
  // Lets go of the folder, so that the refusal below comes from the wiring and not from a node
  // still holding it.
  handOver = {};
  // Only the kind is changed and the descriptor stays 9: the same number does not help when the
  // port is plugged into something else.
  options.ports[0].kind = PortPlug::Kind::kTelnet;
  EXPECT_FALSE(Bridge(error));
  EXPECT_EQ(error, dir.File("DOOR32.SYS") +
                       " hands the caller over on socket 9 as COM1, which --com1 plugs into something else: "
                       "leave --com1 out");
}

TEST_F(HandOver, ACallerOnAPortWithNothingPluggedInIsRefused) {
  dir.Write("DORINFO1.DEF", DorinfoDef("COM2"));
  // Something is plugged in, but into COM1, which is ports[0]; the caller on COM2 needs ports[1].
  // One port does not stand in for another.
  options.ports[0].kind = PortPlug::Kind::kStdio;
  std::string error;
  EXPECT_FALSE(Bridge(error));
  EXPECT_EQ(error, dir.File("DORINFO1.DEF") +
                       " puts the caller on COM2, which has nothing plugged in: plug it with --com2=...");
  // The refusal comes before the writing, so the folder is left as it was.
  EXPECT_FALSE(dir.Exists("BWDOORS.DAT"));
  handOver = {};
  options.ports[1].kind = PortPlug::Kind::kStdio;
  options.ports[0].kind = PortPlug::Kind::kNone;
  EXPECT_TRUE(Bridge(error)) << error;
}

// The DOOR32.SYS in the door's folder would plug socket 9 into COM1. That COM1 stays empty shows
// that the file was passed over in favour of the one named in the options.
TEST_F(HandOver, ALocalVisitNeedsNoPortAndTheDropFileNamedWinsOverTheFolders) {
  TempDir host;
  host.Write("DORINFO1.DEF", DorinfoDef("COM0"));
  dir.Write("DOOR32.SYS", Door32Sys(2, 9));
  options.dropFile = host.File("DORINFO1.DEF");
  std::string error;
  ASSERT_TRUE(Bridge(error)) << error;
  EXPECT_EQ(handOver.source, host.File("DORINFO1.DEF"));
  EXPECT_EQ(options.ports[0].kind, PortPlug::Kind::kNone);
  // A local visit is written with rate 0 and port 0.
  EXPECT_NE(dir.Read("BWDOORS.DAT").find("\r\nADA LOVELACE\r\n\r\n\r\n0\r\n0\r\n"), std::string::npos);
  EXPECT_TRUE(handOver.notices.empty());
}

// A host that writes COM0: for a caller it hands over on a line: the
// caller is taken on the line given, and the sysop told.
TEST_F(HandOver, ALocalVisitWithACallersLineTakesTheLine) {
  // An empty text marks the case built from the sample DOOR.SYS, whose first line alone is changed
  // to "COM0:". The DORINFO1.DEF case brings its whole text along.
  for (const auto& [name, text] :
       {std::pair{"DOOR.SYS", std::string()}, std::pair{"DORINFO1.DEF", DorinfoDef("COM0")}}) {
    SCOPED_TRACE(name);
    TempDir host;
    std::string hostText = text;
    if (hostText.empty()) {
      hostText = ReadSample("DOOR.SYS");
      hostText.replace(0, hostText.find("\r\n"), "COM0:");
    }
    host.Write(name, hostText);
    // Each case starts with the folder released and nothing wired. The BWDOORS.DAT of the case
    // before is still there, but a drop file named in the options is bridged even when it is the
    // older one.
    handOver = {};
    options = FrontEndOptions{};
    options.dropFile = host.File(name);
    options.ports[1].kind = PortPlug::Kind::kStdio;
    std::string error;
    ASSERT_TRUE(Bridge(error)) << error;
    const std::string bwdoors = dir.Read("BWDOORS.DAT");
    const std::vector<std::string> lines = DosLines(bwdoors);
    ASSERT_GE(lines.size(), 20u);
    EXPECT_EQ(lines[5], "2") << "COM2, the port given the caller's line";
    EXPECT_NE(lines[4], "0") << "a rate: the visit is not local";
    ASSERT_EQ(handOver.notices.size(), 1u);
    EXPECT_EQ(handOver.notices[0], host.File(name) +
                                       " makes the visit local play at the console, but --com2 gives "
                                       "the door a caller's line: the caller is taken on COM2 (set the host to write "
                                       "the caller's port into the drop file)");
  }
}

// Nodes in one folder would play each other's callers: a node that writes
// BWDOORS.DAT there has the folder alone; nodes that only read it share it.
TEST_F(HandOver, ANodeThatWritesTheDropFileHasTheFolderAlone) {
  // The host's file lies in a folder of its own, so what the nodes compete for below is the door's
  // folder alone.
  TempDir host;
  host.Write("DORINFO2.DEF", DorinfoDef("COM1"));
  options.dropFile = host.File("DORINFO2.DEF");
  options.ports[0].kind = PortPlug::Kind::kStdio;
  std::string error;
  ASSERT_TRUE(Bridge(error)) << error;
  EXPECT_EQ(handOver.facts->node, 2) << "DORINFO2.DEF is node 2's";
  const std::string written = dir.Read("BWDOORS.DAT");

  // The second node would bring another caller, GRACE. With the same text, the comparison of
  // BWDOORS.DAT below could not tell whether it had been written again.
  host.Write("DORINFO2.DEF", ReplaceFirst(DorinfoDef("COM1"), "ADA", "GRACE"));
  front_end::HandOver second;
  // A copy taken after the first bridging, so both nodes have the same drop file and the same
  // wiring and differ only in who came first.
  FrontEndOptions secondOptions = options;
  EXPECT_FALSE(BridgeHostDropFile(secondOptions, dir.path(), second, error));
  EXPECT_NE(error.find("another node runs in the door's folder "), std::string::npos) << error;
  EXPECT_NE(error.find("each node needs a folder of its own"), std::string::npos) << error;
  EXPECT_EQ(dir.Read("BWDOORS.DAT"), written) << "the first node's caller stays";

  // Even a node that would write nothing is turned away, since the caller it would read belongs to
  // the node that is still running.
  FrontEndOptions reader;  // no host drop file: it reads the BWDOORS.DAT there
  reader.ports[0].kind = PortPlug::Kind::kStdio;
  EXPECT_FALSE(BridgeHostDropFile(reader, dir.path(), second, error));
  EXPECT_NE(error.find("has written its caller into the BWDOORS.DAT"), std::string::npos) << error;

  handOver = {};  // the first node is over
  // Both hand-overs stay alive to the end of the test. That is what makes the second reader share
  // the folder, and what keeps the writer out in the last check.
  front_end::HandOver readerOne;
  front_end::HandOver readerTwo;
  EXPECT_TRUE(BridgeHostDropFile(reader, dir.path(), readerOne, error)) << error;
  EXPECT_TRUE(BridgeHostDropFile(reader, dir.path(), readerTwo, error)) << "readers share the folder: " << error;
  EXPECT_FALSE(BridgeHostDropFile(secondOptions, dir.path(), second, error)) << "but not with a writer";
}

// --- the executable, as a host runs it ---

class Door32SocketHost : public ::testing::TestWithParam<Charset> {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, dir.File("BWORVAND.DAT"));
    // The caller's socket is descriptor 3 of the door process.
    dir.Write("DOOR32.SYS", Door32Sys(2, 3));
  }
  std::vector<std::string> Command() const {
    std::vector<std::string> argv = {ORVANDIQ_FRONT_END, "--console=headless"};
    // CP437 needs no option: it is what the port speaks when nothing is said.
    if (GetParam() == Charset::kUtf8) argv.push_back("--com1-charset=utf8");
    return argv;
  }
  TempDir dir;
};

// Plays a visit from the first question to the farewell. The test types only after the text that
// asks for the key has arrived.
TEST_P(Door32SocketHost, PlaysAWholeVisitOnTheSocketItsDropFileNames) {
  DoorProcess door(dir.path(), Command(), true);
  ASSERT_TRUE(door.WaitFor(kAnsiQuestion)) << door.Received();
  // The frame's top line is a corner, 45 bars and a corner, 47 characters in either charset. That
  // makes 47 bytes in CP437, but 141 in UTF-8, where each of them takes three.
  std::string border;
  if (GetParam() == Charset::kUtf8) {
    border = "\u2554";
    for (int i = 0; i < 45; ++i) border += "\u2550";
    border += "\u2557\r\n";
  } else {
    border = "\xC9" + std::string(45, '\xCD') + "\xBB\r\n";
  }
  EXPECT_EQ(door.Count(border), 1) << door.Received();
  door.Type("n");
  for (int answer = 1; answer <= 2; ++answer) {
    // The prompt is waited for by its number. Without the count, the prompt already received for
    // the question before would satisfy the wait, and the key would be sent too early.
    ASSERT_TRUE(door.WaitFor(kAnswerPrompt, answer)) << door.Received();
    door.Type(std::string(1, static_cast<char>('0' + answer)));
  }
  ASSERT_TRUE(door.WaitFor(kAnswerPrompt, 3)) << door.Received();
  door.Type("q");
  EXPECT_EQ(door.Finish(), 0);
  EXPECT_EQ(door.Count(kThanks), 1);
  EXPECT_NE(dir.Read("BWDOORS.DAT").find("\r\nHedy Lamarr\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Charsets, Door32SocketHost, ::testing::Values(Charset::kCp437, Charset::kUtf8),
                         [](const ::testing::TestParamInfo<Charset>& info) {
                           // A gtest name may hold only letters, digits and underscores, so the
                           // charsets are spelled without a hyphen.
                           return std::string(info.param == Charset::kUtf8 ? "Utf8" : "Cp437");
                         });

// The reverse of a socket handed over: the host listens, and the door calls its port. The drop
// file names COM1 but no connection; that comes from the --com1 option, built from the port the
// listening host was given.
class ConnectBackHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, dir.File("BWORVAND.DAT"));
    dir.Write("DORINFO1.DEF", DorinfoDef("COM1"));
  }
  std::vector<std::string> Command() const {
    return {ORVANDIQ_FRONT_END, "--com1=connect:" + std::to_string(host.port()), "--console=headless"};
  }
  TempDir dir;
  LoopbackHost host;
};

TEST_F(ConnectBackHost, TakesTheNodesConnectionAndPlaysAWholeVisit) {
  DoorProcess door(dir.path(), Command(), false);
  // The door is the side that connects, so it has to be started before the host can accept.
  ASSERT_TRUE(host.Accept());
  ASSERT_TRUE(host.WaitFor(kAnsiQuestion)) << host.Received();
  host.Send("n");
  ASSERT_TRUE(host.WaitFor(kAnswerPrompt)) << host.Received();
  host.Send("q");
  // Waiting for the end first means that the farewell, if it was sent, is already among the bytes
  // received when it is looked for below.
  EXPECT_TRUE(host.WaitForEnd()) << "the door's end closes the connection";
  EXPECT_NE(host.Received().find(kThanks), std::string::npos) << host.Received();
  EXPECT_EQ(door.Finish(), 0);
}

TEST_F(ConnectBackHost, ClosingTheConnectionIsLossOfCarrier) {
  DoorProcess door(dir.path(), Command(), false);
  ASSERT_TRUE(host.Accept());
  ASSERT_TRUE(host.WaitFor(kAnsiQuestion)) << host.Received();
  host.CloseCaller();
  // A caller who hangs up in the middle of a visit is an ordinary end, so the exit code is 0.
  EXPECT_EQ(door.Finish(), 0);
}

// A host whose port in the door entry is wrong: the journal says that no
// connection was made, not that the caller hung up.
TEST_F(ConnectBackHost, ARefusedConnectionIsSaidAndTheDoorFindsNoCarrier) {
  // The port was real a moment ago, so its number is known, but nobody listens on it any more and
  // the connection is refused.
  host.StopListening();
  // The shell goes into the folder and then becomes the door through exec, so the status is the
  // door's own. The second "sh" fills $0, and the words after it are "$@". The path stands in
  // single quotes and must not contain one.
  const auto result = RunCommand(
      {"sh", "-c", "cd '" + dir.path() + "' && exec \"$@\"", "sh", Command()[0], Command()[1], Command()[2]});
  EXPECT_EQ(result.status, 0) << result.output;
  const std::string destination = "127.0.0.1 port " + std::to_string(host.port());
  const std::vector<std::string> journal = testing_support::JournalTexts(result.output);
  ASSERT_GE(journal.size(), 3u) << result.output;
  EXPECT_EQ(journal[0], "COM1: connecting to the host on " + destination + " ...");
  // rfind() with position 0 looks only at the start of the line: 0 means that the line begins with
  // this text, whatever follows it.
  EXPECT_EQ(journal[1].rfind("COM1 has no caller: no connection to the host on " + destination +
                                 " (Connection refused), and the visit ends as if the carrier were lost",
                             0),
            0u)
      << journal[1];
  // Looked up as the last line and not by number, so lines in between may come and go. The caller
  // is named although nobody connected, because the drop file had already been read.
  EXPECT_EQ(journal.back().rfind("exit 0 (carrier lost; COM1 had no caller: no connection to the host on " +
                                     destination + " (Connection refused)): folder " + dir.path() + ", ADA LOVELACE, ",
                                 0),
            0u)
      << journal.back();
}

struct BadHandOver {
  const char* what;
  // An empty name means that no file is written to the folder.
  const char* fileName;
  std::string text;
  std::vector<std::string> options;
  std::string message;  // the reason of the exit line
  std::string who;      // the node and the caller, as the exit line names them; {dir} the door's folder
};

class BadHandOverIsRefused : public ::testing::TestWithParam<BadHandOver> {};

TEST_P(BadHandOverIsRefused, WithItsExitLineInTheJournalAndExitCodeOne) {
  TempDir dir;
  if (*GetParam().fileName) dir.Write(GetParam().fileName, GetParam().text);
  std::vector<std::string> argv = {"sh", "-c", "cd '" + dir.path() + "' && exec \"$@\"", "sh", ORVANDIQ_FRONT_END};
  argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
  const auto result = RunCommand(argv);
  // A hand-over that cannot be used ends with 1, unlike a lost or refused connection, which ends
  // with 0.
  EXPECT_EQ(result.status, 1);
  std::string who = GetParam().who;
  if (const std::size_t at = who.find("{dir}"); at != std::string::npos) who.replace(at, 5, dir.path());
  // The whole journal is compared, so the exit line must be the only one: a refused start says
  // nothing before it.
  EXPECT_EQ(testing_support::JournalTexts(result.output),
            std::vector<std::string>{"exit 1 (" + GetParam().message + "): " + who});
  EXPECT_FALSE(dir.Exists("BWDOORS.DAT"));
}

// The first two cases fail before a caller is known, so their exit lines name the folder. The
// third is read in full and fails only at the wiring, so its line can name the node and the
// caller.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadHandOverIsRefused,
    ::testing::Values(BadHandOver{"missing",
                                  "",
                                  "",
                                  {"--dropfile=nowhere/DOOR32.SYS"},
                                  "cannot read the drop file nowhere/DOOR32.SYS: No such file or directory",
                                  "folder {dir}, no caller read"},
                      BadHandOver{"garbage found in the folder",
                                  "DOOR.SYS",
                                  "GARBAGE\r\n",
                                  {"--com1=stdio"},
                                  "DOOR.SYS has 1 line, not the 20 or more of its kind",
                                  "folder {dir}, no caller read"},
                      BadHandOver{
                          "serial caller on an empty port",
                          "DOOR32.SYS",
                          Door32Sys(1, 0),
                          {},
                          "DOOR32.SYS puts the caller on COM1, which has nothing plugged in: plug it with --com1=...",
                          "node 1, Hedy Lamarr"}),
    testing_support::NameByWhat());

}  // namespace
