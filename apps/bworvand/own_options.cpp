/*
 * Decides whether a command line asks something of the executable itself, and writes its help
 * text. One table of rows serves both: OwnRequestOf parses a lone argument by it, and Usage lists
 * it between fixed paragraphs. The door's own switches stand in the table only to be listed, so a
 * command line made of them falls through to the door.
 */
#include "apps/bworvand/own_options.h"

#include "base/records.h"

namespace bworvand {

namespace {

using Row = apps::OptionRow<OwnOptions>;

// The parser passes over the Elsewhere rows, which have no setter; only the two Option rows can
// match. The {} in the /D row takes the limit a fresh CallerInfoRecord holds, so the help follows
// that default.
constexpr Row kRows[] = {
    Row::Elsewhere("/L, LOCAL", "without a drop file, play at this terminal instead of stopping with exit code 1"),
    Row::Elsewhere("/Dseconds", "seconds per answer, {} unless given",
                   [](const OwnOptions&) { return std::to_string(CallerInfoRecord{}.answerTimeLimit); }),
    Row::Elsewhere("/P path",
                   "the top-ten bulletins are path.BBS and path.CLR (else BWORVAND.TOP and BWORVAND.CLR in the "
                   "door's folder)"),
    Row::Option("--help", "given alone: this text, on standard error", Row::TurnOn<&OwnOptions::help>),
    Row::Option("--version", "given alone: the version, on standard error", Row::TurnOn<&OwnOptions::version>),
};

constexpr apps::UsageExample kExamples[] = {
    {"/D15 /P 'C:\\SRV\\BBS\\DISPLAY\\ORVAN'", "15 seconds per answer; the top ten in /srv/bbs/display/ORVAN.BBS"},
    {"/L /P '..\\BULLETIN\\ORVAN'",
     "local play when no drop file is found; the top ten in ../bulletin/ORVAN.BBS beside the door's folder"},
};

}  // namespace

// By position: no numbered options, no value as a separate word, no "--", no taker for plain
// words, the standard message for unknown options, and help text that starts after 16 columns.
const apps::OptionTable<OwnOptions> kOwnOptions{kRows, 0, false, nullptr, nullptr, 16};

OwnRequest OwnRequestOf(const std::vector<std::string>& arguments) {
  // "--help /L" is two arguments, so it goes to the door whole.
  if (arguments.size() != 1) return OwnRequest::kNone;
  OwnOptions options;
  std::string error;
  // A failed parse is no error here: "/D15" is a plain word the table has no taker for, which
  // makes it the door's. The message is dropped.
  if (!apps::ParseCommandLine(kOwnOptions, arguments, options, error)) return OwnRequest::kNone;
  return options.help ? OwnRequest::kHelp : options.version ? OwnRequest::kVersion : OwnRequest::kNone;
}

std::string Usage() {
  return R"(Usage: bworvand [/L] [/Dseconds] [/P path]
The Orvandiq trivia door, as a BBS host starts it: in the door's folder,
which holds the questions (BWORVAND.DAT) and where the host writes the drop
file (BWDOORS.DAT) first.

)" + apps::OptionList(kOwnOptions) +
         R"(
The switches work anywhere inside an argument, in any letter case, so write
a /P path with "\" (a Unix path with "/" may hold /D or /L).  A path with a
drive (C:\) or a leading "\" or "/" starts at the host's root; any other
path starts at the door's folder.

A caller's line is this program's standard input and output when they are
pipes or a socket (the COM port the drop file names takes it).  With a
terminal there, the terminal is the sysop's screen and the COM ports are
empty.  The sysop's journal goes to standard error, one timestamped line
for each visit's start, each winner and how each run ended.

Exit codes: 0 normal end or the caller's carrier lost; 1 no questions, no
drop file without /L, the sysop's Shift-F1, or a COM port without an
address; a DOS I/O error number when the question file fails.

Examples:
)" + apps::ExampleList("bworvand", kExamples);
}

}  // namespace bworvand
