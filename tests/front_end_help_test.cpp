// The examples orvandiq-pc's --help gives do what their words say: each is
// read as a shell reads it, then by the front end's options and by the
// door's own command line.
#include <strings.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "apps/orvandiq-pc/front_end_options.h"
#include "base/records.h"
#include "door/door.h"
#include "platform/dos/dos_files.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"

namespace {

using front_end::FrontEndOptions;
using front_end::PortPlug;
using net::Charset;
using Kind = PortPlug::Kind;

// Words as a POSIX shell splits them, for the quoting the examples use:
// blanks part words, single quotes keep what is between them.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  bool quoted = false;
  for (char c : line) {
    if (quoted) {
      if (c == '\'') {
        quoted = false;
      } else {
        word.push_back(c);
      }
    } else if (c == '\'') {
      quoted = inWord = true;
    } else if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  EXPECT_FALSE(quoted) << "unclosed quote in: " << line;
  if (inWord) words.push_back(word);
  return words;
}

void ReadDoorCommandLine() {
  LoadProgram();
  ReadCommandLine();
}

// The door's settings from its command line.
void RunDoorCommandLine(const std::vector<std::string>& arguments) {
  auto machine = platform::Machine::ForTest(".");
  platform::RunProgram(*machine, ReadDoorCommandLine, arguments);
}

struct Example {
  std::string line;
  FrontEndOptions options;
};

void ExpectDoorDefaults() {
  EXPECT_FALSE(CallerInfo.localFlag);
  EXPECT_EQ(CallerInfo.answerTimeLimit, 10);
  EXPECT_EQ(CallerInfo.bulletinBaseName.View(), "");
}

// What each example says it does, in the order --help gives them.
const std::vector<std::function<void(const Example&)>> kMeanings = {
    [](const Example& e) {
      EXPECT_EQ(e.options.ports[0].kind, Kind::kTelnet);
      EXPECT_EQ(e.options.ports[0].address, "127.0.0.1") << "this machine only";
      EXPECT_EQ(e.options.ports[0].port, 2323);
      EXPECT_FALSE(CallerInfo.localFlag);
      EXPECT_EQ(CallerInfo.answerTimeLimit, 10);
      EXPECT_EQ(CallerInfo.bulletinBaseName.View(), "DISPLAY\\ORVAN");
    },
    [](const Example& e) {
      EXPECT_EQ(e.options.ports[1].kind, Kind::kSocket);
      EXPECT_EQ(e.options.ports[1].socketFd, 5);
      EXPECT_EQ(e.options.console, FrontEndOptions::Console::kHeadless);
      EXPECT_EQ(e.options.logFile, "/var/log/orvandiq.log");
      ExpectDoorDefaults();
    },
    [](const Example& e) {
      EXPECT_EQ(e.options.ports[0].kind, Kind::kSerial);
      EXPECT_EQ(e.options.ports[0].device, "/dev/ttyS0");
      EXPECT_EQ(e.options.uarts[0], platform::UartKind::k16550A);
      EXPECT_EQ(CallerInfo.answerTimeLimit, 15) << "15 seconds per answer";
    },
    [](const Example& e) {
      EXPECT_EQ(e.options.dropFile, "/bbs/node1/DOOR32.SYS");
      EXPECT_EQ(e.options.ports[0].kind, Kind::kNone) << "the drop file's socket plugs COM1";
      EXPECT_EQ(e.options.charsets[0], Charset::kUtf8);
      ExpectDoorDefaults();
    },
    [](const Example& e) {
      EXPECT_EQ(e.options.ports[0].kind, Kind::kConnect);
      EXPECT_EQ(e.options.ports[0].address, "127.0.0.1");
      EXPECT_EQ(e.options.ports[0].port, 5000);
      EXPECT_EQ(e.options.dropFile, "DOOR.SYS");
      ExpectDoorDefaults();
    },
    [](const Example& e) {
      EXPECT_EQ(e.options.ports[0].kind, Kind::kStdio);
      EXPECT_EQ(e.options.drives[2], "/srv/bbs");
      EXPECT_EQ(CallerInfo.answerTimeLimit, 10) << "the path holds no /D";
      EXPECT_FALSE(CallerInfo.localFlag) << "nor /L";
      // The folders need not be there: the door keeps its own spelling of them.
      platform::DosFiles files("/");
      files.MapDrive('C', e.options.drives[2]);
      const std::string list = files.HostPathOf(std::string(CallerInfo.bulletinBaseName.View()) + ".BBS");
      EXPECT_EQ(strcasecmp(list.c_str(), "/srv/bbs/display/ORVAN.BBS"), 0) << list;
    },
    [](const Example& e) {
      EXPECT_TRUE(e.options.newSeason);
      EXPECT_EQ(e.options.seasonArchive, "") << "the old lists beside the new";
      EXPECT_EQ(e.options.drives[2], "/srv/bbs");
      EXPECT_EQ(CallerInfo.bulletinBaseName.View(), "C:\\DISPLAY\\ORVAN") << "the lists of the entry above";
    },
};

TEST(FrontEndHelp, EveryExampleDoesWhatItSays) {
  const std::string usage = front_end::FrontEndUsage("orvandiq-pc");
  const std::vector<std::string> examples = front_end::FrontEndExamples("orvandiq-pc");
  ASSERT_EQ(examples.size(), kMeanings.size()) << "an example without its meaning here";
  for (std::size_t i = 0; i < examples.size(); ++i) {
    SCOPED_TRACE(examples[i]);
    EXPECT_NE(usage.find("\n  " + examples[i] + "\n"), std::string::npos) << "--help shows it";
    std::vector<std::string> words = ShellWords(examples[i]);
    ASSERT_EQ(words.at(0), "orvandiq-pc");
    words.erase(words.begin());
    Example example{examples[i], {}};
    std::string error;
    ASSERT_TRUE(front_end::ParseFrontEndOptions(words, example.options, error)) << error;
    EXPECT_FALSE(example.options.help);
    RunDoorCommandLine(example.options.doorArguments);
    kMeanings[i](example);
  }
}

TEST(FrontEndHelp, ADoorSwitchAndItsNumberApartGiveTheDefault) {
  // Why the serial example writes /D15: the door reads "/D" and "15" each on
  // its own, and "/D" alone is 10 seconds.
  RunDoorCommandLine({"/D", "15"});
  EXPECT_EQ(CallerInfo.answerTimeLimit, 10);
  RunDoorCommandLine({"/D15"});
  EXPECT_EQ(CallerInfo.answerTimeLimit, 15);
}

}  // namespace
