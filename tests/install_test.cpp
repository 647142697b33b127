// What `cmake --install` lays out under a prefix, used as a sysop uses it:
// the executables start from bin/, the installed bank is the one its
// installed sources build, every sample drop file is one the front end reads
// and plays a visit from, and the manual pages render cleanly and name every
// option the programs' --help names.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/door_process.h"
#include "tests/support/door_texts.h"
#include "tests/support/journal_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"
#include "web/web_page.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DoorProcess;
using testing_support::JournalTexts;
using testing_support::ReadWholeFile;
using testing_support::RunCommand;
using testing_support::TempDir;

// One installation for all the cases of a process, under a prefix of its own.
class Installed : public ::testing::Test {
 protected:
  // GoogleTest calls this once for each suite, and the fixtures derived from this one are suites
  // of their own. When several run in one process, each installs afresh and puts new objects in
  // the shared statics after the previous suite has deleted its own. The outcome is only recorded
  // here; SetUp turns a failure into a failed test.
  static void SetUpTestSuite() {
    prefix_ = new TempDir;
    const auto result = RunCommand({ORVANDIQ_CMAKE, "--install", ORVANDIQ_BUILD_DIR, "--prefix", prefix_->path()});
    installOutput_ = new std::string(result.output);
    installed_ = result.status == 0;
  }
  // The suite owns both objects through plain pointers, so Path and Bin must not be used after
  // this.
  static void TearDownTestSuite() {
    delete prefix_;
    delete installOutput_;
  }
  // A fatal failure here keeps the test body from running, so no case works on a half-made
  // installation, and the message shows what the install command printed.
  void SetUp() override { ASSERT_TRUE(installed_) << *installOutput_; }

  // Needs prefix_, which is set only while a suite runs. Test parameters are built before that, so
  // they carry relative names, which the test bodies turn into paths.
  static std::string Path(const std::string& relative) { return prefix_->File(relative); }
  static std::string Bin(const std::string& program) { return Path("bin/" + program); }

  static TempDir* prefix_;
  static std::string* installOutput_;
  static bool installed_;
};

TempDir* Installed::prefix_ = nullptr;
std::string* Installed::installOutput_ = nullptr;
bool Installed::installed_ = false;

// The build passes the bank's sources as one string of paths joined by "|". Only the file names
// are kept, so "a/x|b/y" gives x and y, because the installed copies all lie in one folder. The
// order of the list is kept, and the rebuild of the bank relies on it.
std::vector<std::string> BankSourceNames() {
  std::vector<std::string> names;
  std::istringstream bank(ORVQ_QUESTION_BANK);
  for (std::string path; std::getline(bank, path, '|');) names.push_back(fs::path(path).filename().string());
  return names;
}

// Works in two directions: each expected file must exist, and each file found must lie under one
// of the known folders. The second check looks at the folder alone, so an extra file within a
// known folder does not fail it.
TEST_F(Installed, EveryFileIsWhereTheGuideSaysAndNothingLandsElsewhere) {
  std::vector<std::string> expected = {"bin/bworvand",
                                       "bin/orvandiq-pc",
                                       "bin/orvq",
                                       "bin/orvandiq-server",
                                       "share/orvandiq/BWORVAND.DAT",
                                       "share/orvandiq/samples/BWDOORS.DAT",
                                       "share/orvandiq/samples/DOOR32.SYS",
                                       "share/orvandiq/samples/DOOR.SYS",
                                       "share/orvandiq/samples/DORINFO1.DEF",
                                       "share/man/man1/bworvand.1",
                                       "share/man/man1/orvandiq-pc.1",
                                       "share/man/man1/orvandiq-server.1",
                                       "share/man/man1/orvq.1",
                                       "share/doc/orvandiq/sysop.md",
                                       "share/doc/orvandiq/server.md",
                                       "share/doc/orvandiq/orvandiq-server.service",
                                       "share/doc/orvandiq/orvandiq-server.socket",
                                       "share/doc/orvandiq/README.md"};
  // What the web page has built in comes with its licence.
  if (!web::WebPageAssets().empty()) {
    expected.push_back("share/doc/orvandiq/licences/xterm.js.txt");
    expected.push_back("share/doc/orvandiq/licences/DejaVu-fonts.txt");
  }
  const std::vector<std::string> sources = BankSourceNames();
  // An empty or badly split list would leave the loop below with nothing to check, so the count
  // has to be plausible first.
  ASSERT_GE(sources.size(), 13u);
  for (const std::string& source : sources) expected.push_back("share/orvandiq/questions/" + source);
  for (const std::string& file : expected) {
    EXPECT_TRUE(fs::is_regular_file(Path(file))) << file << " is not installed:\n" << *installOutput_;
  }
  for (const char* program : {"bworvand", "orvandiq-pc", "orvq"}) {
    EXPECT_EQ(access(Bin(program).c_str(), X_OK), 0) << program << " is not executable";
  }
  // The closing slashes matter because the paths are compared by prefix: with "bin" alone, a file
  // in a folder named "binary" would pass.
  const std::vector<std::string> places = {"bin/", "share/orvandiq/", "share/man/man1/", "share/doc/orvandiq/"};
  for (const auto& entry : fs::recursive_directory_iterator(prefix_->path())) {
    // Folders are skipped, so an empty one in an odd place goes unnoticed.
    if (!entry.is_regular_file()) continue;
    const std::string relative = fs::relative(entry.path(), prefix_->path()).string();
    bool placed = false;
    // rfind with position 0 can match only at the start of the path, which makes it a test for a
    // prefix.
    for (const std::string& place : places) placed = placed || relative.rfind(place, 0) == 0;
    EXPECT_TRUE(placed) << relative << " is installed outside bin/ and share/{orvandiq,man/man1,doc/orvandiq}/";
  }
}

TEST_F(Installed, TheLicencesOfWhatTheWebPageHasBuiltInStandBesideTheDocs) {
  if (web::WebPageAssets().empty()) GTEST_SKIP() << "built without the web page (ORVANDIQ_WEB=OFF)";
  const std::string xterm = ReadWholeFile(Path("share/doc/orvandiq/licences/xterm.js.txt"));
  EXPECT_NE(xterm.find("The xterm.js authors"), std::string::npos);
  EXPECT_NE(xterm.find("Permission is hereby granted, free of charge"), std::string::npos) << "the MIT licence";
  const std::string font = ReadWholeFile(Path("share/doc/orvandiq/licences/DejaVu-fonts.txt"));
  EXPECT_NE(font.find("Copyright (c) 2003 by Bitstream, Inc."), std::string::npos);
  EXPECT_NE(font.find("DejaVu changes are in public domain"), std::string::npos);
  // The phrase runs across a line break, so the check also depends on the licence text keeping its
  // own line breaks.
  EXPECT_NE(font.find("only if the fonts\nare renamed"), std::string::npos) << "the Bitstream Vera licence, whole";
}

// The installed documents are read where they are installed: each link of
// theirs to another file finds it there.
TEST_F(Installed, EveryLinkOfTheInstalledDocumentsFindsItsFile) {
  // The target may hold no ")", "#" or ":", and needs at least one character. So
  // "](server.md#setup)" yields "server.md", while "](https:" and "](#setup)" do not match at all.
  const std::regex link(R"(\]\(([^)#:]+)(#[^)]*)?\))");  // [text](file), not a web address or a place in the page
  int links = 0;
  for (const char* document : {"README.md", "sysop.md", "server.md"}) {
    const std::string folder = Path("share/doc/orvandiq");
    // The regex iterators point into this string, so it has to stay alive and unchanged for the
    // whole loop.
    const std::string text = ReadWholeFile(folder + "/" + document);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), link); it != std::sregex_iterator(); ++it) {
      const std::string target = (*it)[1];
      if (target.empty()) continue;
      ++links;
      EXPECT_TRUE(fs::is_regular_file(folder + "/" + target)) << document << " links to " << target;
    }
  }
  // Without a lower bound the test would pass if the pattern stopped matching anything.
  EXPECT_GE(links, 4) << "the pictures and the guides";
}

TEST_F(Installed, EachExecutableStartsAndNamesItsRelease) {
  for (const char* program : {"bworvand", "orvandiq-pc", "orvq", "orvandiq-server"}) {
    const auto result = RunCommand({Bin(program), "--version"});
    EXPECT_EQ(result.status, 0) << program;
    EXPECT_EQ(result.output, std::string(program) + " (Orvandiq) " ORVANDIQ_VERSION "\n");
  }
}

TEST_F(Installed, TheBankIsTheOneItsInstalledSourcesBuild) {
  const std::string bank = ReadWholeFile(Path("share/orvandiq/BWORVAND.DAT"));
  // Asks for more than 247000 bytes, so that the comparisons below cannot succeed on two empty
  // texts.
  ASSERT_GT(bank.size(), 1000u * 247u);
  EXPECT_EQ(bank, ReadWholeFile(ORVANDIQ_SAMPLE_QUESTION_FILE));
  TempDir out;
  std::vector<std::string> build = {Bin("orvq"), "build", "--interleave"};
  // The sources go in the order of the build's own list. With --interleave the order of the inputs
  // shapes the result, so sorting them would give another bank.
  for (const std::string& source : BankSourceNames()) build.push_back(Path("share/orvandiq/questions/" + source));
  build.push_back(out.File("BWORVAND.DAT"));
  const auto result = RunCommand(build);
  ASSERT_EQ(result.status, 0) << result.output;
  // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not the whole of both
  // banks.
  EXPECT_TRUE(ReadWholeFile(out.File("BWORVAND.DAT")) == bank) << "the installed sources build another bank";
}

// --- the sample drop files ---

struct SampleDropFile {
  // Names the case. It differs from fileName where one sample is played by two programs, since
  // GoogleTest needs a distinct name for each case.
  const char* what;
  const char* fileName;
  std::string program;  // in bin/
  std::vector<std::string> options;
  bool socketLine;      // the caller on descriptor 3, as the sample's DOOR32.SYS says
  std::string caller;   // the journal's start line after the node: the caller and the line
  std::string bwdoors;  // the BWDOORS.DAT the door reads after the front end wrote it
};

// The last line gets its CR LF too, and an empty string still makes a line. The readers go by line
// number, so blank entries must keep their place.
std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// BWDOORS.DAT as the front end writes it for a remote caller on COM1 at
// 38400 bit/s with ANSI.
std::string WrittenBwdoors(const std::string& name, const std::string& level) {
  return DosLines({"0",   name, "",  "",   "38400", "1", "0",     "0",     "",      "TRUE",
                   level, "0",  "0", "45", "0",     "0", "FALSE", "FALSE", "FALSE", "38400"});
}

// A file for a door's standard error, open above descriptor 3, which a
// socket line takes in the child.
int JournalFile(const std::string& path) {
  const int opened = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  // Gives the lowest free descriptor from 10 upwards, after which the first one is closed. The
  // caller owns the result and has to close it. A failed open comes back as -1, because fcntl on
  // -1 fails as well.
  const int high = fcntl(opened, F_DUPFD_CLOEXEC, 10);
  close(opened);
  return high;
}

class InstalledSample : public Installed, public ::testing::WithParamInterface<SampleDropFile> {};

// Plays one short visit in a fresh folder that holds only the bank and the sample: decline ANSI,
// quit at the first answer prompt, wait for the farewell and hang up. The journal and the drop
// files are examined once the program has ended.
TEST_P(InstalledSample, IsReadByTheFrontEndAndPlaysAVisit) {
  const SampleDropFile& sample = GetParam();
  TempDir door;
  fs::copy_file(Path("share/orvandiq/BWORVAND.DAT"), door.File("BWORVAND.DAT"));
  fs::copy_file(Path(std::string("share/orvandiq/samples/") + sample.fileName), door.File(sample.fileName));
  // Kept from before the visit, to show afterwards that the host's file has not changed.
  const std::string shipped = door.Read(sample.fileName);
  std::vector<std::string> argv = {Bin(sample.program)};
  argv.insert(argv.end(), sample.options.begin(), sample.options.end());
  const int journal = JournalFile(door.File("journal.log"));
  {
    // The inner block ends the life of the process object before the journal is closed and read.
    DoorProcess visit(door.path(), argv, sample.socketLine, journal);
    ASSERT_TRUE(visit.WaitFor(testing_support::kAnsiQuestion)) << visit.Received() << door.Read("journal.log");
    visit.Type("n");
    ASSERT_TRUE(visit.WaitFor(testing_support::kAnswerPrompt)) << visit.Received();
    visit.Type("q");
    ASSERT_TRUE(visit.WaitFor(testing_support::kReturning)) << visit.Received();
    visit.CloseLine();
    EXPECT_EQ(visit.Finish(), 0) << door.Read("journal.log");
  }
  close(journal);
  const std::vector<std::string> texts = JournalTexts(door.Read("journal.log"));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front().rfind("start: ", 0), 0u) << texts.front();
  // Drops everything up to the first ", ", which is the "start: " mark and the node, and leaves
  // the caller and the line.
  EXPECT_EQ(texts.front().substr(texts.front().find(", ") + 2), sample.caller) << door.Read("journal.log");
  EXPECT_EQ(door.Read("BWDOORS.DAT"), sample.bwdoors);
  EXPECT_EQ(door.Read(sample.fileName), shipped) << "the host's file is read, never written";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InstalledSample,
    ::testing::Values(
        SampleDropFile{"BWDOORS.DAT",
                       "BWDOORS.DAT",
                       "orvandiq-pc",
                       {"--com1=stdio"},
                       false,
                       "ADA LOVELACE, security level 20, 45 minutes, COM1 at 38400 baud (standard input/output)",
                       DosLines({"0",     "ADA LOVELACE", "555-0123", "London", "38400", "1",  "0", "0",
                                 "",      "TRUE",         "20",       "0",      "0",     "45", "0", "0",
                                 "FALSE", "FALSE",        "FALSE",    "38400"})},
        SampleDropFile{"DOOR32.SYS",
                       "DOOR32.SYS",
                       "orvandiq-pc",
                       {},
                       true,
                       "Grace Hopper, security level 30, 45 minutes, COM1 at 38400 baud (socket 3)",
                       WrittenBwdoors("Grace Hopper", "30")},
        SampleDropFile{"DOOR.SYS",
                       "DOOR.SYS",
                       "orvandiq-pc",
                       {"--com1=stdio"},
                       false,
                       "Alan Turing, security level 50, 45 minutes, COM1 at 38400 baud (standard input/output)",
                       WrittenBwdoors("Alan Turing", "50")},
        SampleDropFile{"DORINFO1.DEF",
                       "DORINFO1.DEF",
                       "orvandiq-pc",
                       {"--com1=stdio"},
                       false,
                       "HEDY LAMARR, security level 40, 45 minutes, COM1 at 38400 baud (standard input/output)",
                       WrittenBwdoors("HEDY LAMARR", "40")},
        SampleDropFile{"BWDOORS.DAT for bworvand",
                       "BWDOORS.DAT",
                       "bworvand",
                       {},
                       false,
                       "ADA LOVELACE, security level 20, 45 minutes, COM1 at 38400 baud (standard input/output)",
                       DosLines({"0",     "ADA LOVELACE", "555-0123", "London", "38400", "1",  "0", "0",
                                 "",      "TRUE",         "20",       "0",      "0",     "45", "0", "0",
                                 "FALSE", "FALSE",        "FALSE",    "38400"})}),
    testing_support::NameByWhat());

TEST_F(Installed, TheSampleDoorSysHasTheFiftyTwoLinesOfTheFullForm) {
  const std::string text = ReadWholeFile(Path("share/orvandiq/samples/DOOR.SYS"));
  // Each CR LF also contains an LF, so equal counts of both leave no room for a bare LF.
  EXPECT_EQ(testing_support::Occurrences(text, "\r\n"), 52u);
  EXPECT_EQ(testing_support::Occurrences(text, "\n"), 52u) << "every line ends with CR LF";
}

// --- the manual pages ---

struct ManualPage {
  const char* what;  // the program
  // Its --help, and the patterns of what the page must name from it.
  std::vector<std::string> help;
  // The first group of each pattern is what gets looked up in the page; text matched outside it
  // only sets the context.
  std::vector<std::string> patterns;
  std::vector<std::string> exitCodes;  // as the README gives them
};

bool GroffInstalled() { return access("/usr/bin/groff", X_OK) == 0; }

// The page as man shows it, in plain characters, each paragraph on one line.
std::string RenderedPage(const std::string& page, std::string& warnings) {
  // The first run formats without printing (-z) and with all warnings on (-ww), so whatever it
  // outputs is a complaint.
  const auto checked = RunCommand({"groff", "-man", "-ww", "-z", "-Tutf8", page});
  warnings = checked.output;
  // The second run gives text that can be searched: the -P options keep colour codes and
  // overstruck letters out, HY=0 stops hyphenation and LL=2000n keeps paragraphs from wrapping.
  // Otherwise an option name could be split over two lines and not be found.
  return RunCommand({"groff", "-man", "-Tutf8", "-P-cbou", "-rHY=0", "-rLL=2000n", page}).output;
}

class InstalledManualPage : public Installed, public ::testing::WithParamInterface<ManualPage> {};

// Collects names from the installed program's own --help and looks for each in the rendered page.
// A new option that is missing from the manual therefore fails here, while one that only the
// manual names does not.
TEST_P(InstalledManualPage, RendersWithoutWarningsAndNamesEveryOptionOfTheHelp) {
  if (!GroffInstalled()) GTEST_SKIP() << "groff is not installed (apt-get install -y groff-base)";
  const ManualPage& manual = GetParam();
  std::string warnings;
  const std::string page = RenderedPage(Path(std::string("share/man/man1/") + manual.what + ".1"), warnings);
  EXPECT_EQ(warnings, "");
  ASSERT_NE(page.find("NAME\n       " + std::string(manual.what) + " - "), std::string::npos) << page;

  std::vector<std::string> help = manual.help;
  // The parameter holds the bare program name, and its path exists only now that the installation
  // is made.
  help[0] = Bin(help[0]);
  const std::string helpText = RunCommand(help).output;
  // A set, so an option that the help repeats counts once towards the minimum below.
  std::set<std::string> named;
  for (const std::string& pattern : manual.patterns) {
    const std::regex token(pattern);
    for (auto it = std::sregex_iterator(helpText.begin(), helpText.end(), token); it != std::sregex_iterator(); ++it) {
      named.insert((*it)[1]);
    }
  }
  // Patterns that match nothing would let the loop after this pass without a check.
  EXPECT_GE(named.size(), 3u) << helpText;
  for (const std::string& name : named) EXPECT_NE(page.find(name), std::string::npos) << "the page lacks " << name;

  std::smatch exitStatus;
  // Takes the text up to the next line that starts with a capital, which is the next heading, as
  // body text is indented. So a section has to follow EXIT STATUS. [\s\S] is used because "." does
  // not match a line break.
  ASSERT_TRUE(std::regex_search(page, exitStatus, std::regex("\nEXIT STATUS\n([\\s\\S]*?)\n[A-Z]"))) << page;
  const std::string section = exitStatus[1];
  for (const std::string& code : manual.exitCodes) {
    // The code must stand at the body indent of seven spaces with its description on the same
    // line. The space required after it keeps 1 from matching 10.
    EXPECT_TRUE(std::regex_search(section, std::regex("(^|\n) {7}" + code + " +\\S")))
        << "no exit status " << code << ":\n"
        << section;
  }
}

// Options written --name or -x, with a word after "=" when the help gives
// it in lower case (--console=headless); bworvand's switches /L, /D and /P;
// orvq's commands.
const char* const kLongOptions = R"((?:^|[^A-Za-z0-9-])(--?[a-z][a-zA-Z0-9-]*(?:=[a-z0-9|]+)?))";

// The long option pattern wants no letter, digit or hyphen before the dash, so the hyphen in
// "read-only" does not count. A value in capitals is left off: "--name=FILE" yields "--name". The
// switch pattern takes "/L" but not the start of a longer word such as "/Path". The patterns with
// a program's name pick up the command word that follows it.
INSTANTIATE_TEST_SUITE_P(
    Programs, InstalledManualPage,
    ::testing::Values(ManualPage{"bworvand",
                                 {"bworvand", "--help"},
                                 {kLongOptions, R"((/[A-Z])(?![A-Za-z]))", R"(\b(LOCAL)\b)"},
                                 {"0", "1", "255"}},
                      ManualPage{"orvandiq-pc", {"orvandiq-pc", "--help"}, {kLongOptions}, {"1", "2"}},
                      ManualPage{"orvandiq-server",
                                 {"orvandiq-server", "--help"},
                                 {kLongOptions, R"(orvandiq-server ([a-z]+) )"},
                                 {"0", "1", "2"}},
                      ManualPage{"orvq", {"orvq", "--help"}, {kLongOptions, R"(orvq ([a-z]+) )"}, {"0", "1", "2"}}),
    [](const ::testing::TestParamInfo<ManualPage>& info) { return testing_support::CaseName(info.param.what); });

}  // namespace
