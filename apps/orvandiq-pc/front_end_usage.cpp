// What --help says: the options from their table, and examples that a test
// runs as a shell would (tests/front_end_help_test.cpp).
#include "apps/orvandiq-pc/front_end_options.h"

namespace front_end {

namespace {

// Each entry pairs the arguments with their explanation. A doubled backslash is C++ escaping for
// one, and the single quotes are part of the text, there to keep a shell from eating that
// backslash. Since the examples are also run, a changed option name or form must be changed here
// too.
constexpr apps::UsageExample kExamples[] = {
    {"--com1=telnet:2323 -- /P 'DISPLAY\\ORVAN'",
     "one telnet caller on port 2323 of this machine, the caller that the drop file in this folder names (to try "
     "it out, copy the sample share/orvandiq/samples/BWDOORS.DAT here); the top ten goes to DISPLAY\\ORVAN.BBS "
     "and .CLR (a path after /P is quoted for the shell)"},
    {"--com2=socket:5 --console=headless --log=/var/log/orvandiq.log",
     "the caller on the socket inherited as descriptor 5, on COM2 (as the BWDOORS.DAT in this folder names it); "
     "the journal goes to the log"},
    {"--com1=serial:/dev/ttyS0 --uart=16550A -- /D15",
     "a caller on a real modem; 15 seconds per answer (/D15 is one argument)"},
    {"--dropfile=/bbs/node1/DOOR32.SYS --com1-charset=utf8",
     "a DOOR32 host's caller on the socket its drop file names, on a UTF-8 terminal"},
    {"--com1=connect:5000 --dropfile=DOOR.SYS",
     "connect back to a host that listens on 127.0.0.1 port 5000, the caller named in the host's DOOR.SYS"},
    {"--com1=stdio --drive=C:/srv/bbs -- /P 'C:\\DISPLAY\\ORVAN'",
     "the caller on standard input/output; C: is /srv/bbs, so the top ten goes to /srv/bbs/display/ORVAN.BBS and "
     ".CLR"},
    {"--new-season --drive=C:/srv/bbs -- /P 'C:\\DISPLAY\\ORVAN'",
     "a new season of that top ten; the old lists are kept beside it as ORVAN-YYYY-MM-DD.BBS and .CLR"},
};

}  // namespace

// Puts the program's name and a space before each entry's arguments and leaves the explanations
// out. The shell quotes stay in, so a line must be split as a shell does, not at spaces alone.
std::vector<std::string> FrontEndExamples(std::string_view program) {
  std::vector<std::string> lines;
  for (const apps::UsageExample& example : kExamples) {
    lines.push_back(std::string(program) + " " + std::string(example.arguments));
  }
  return lines;
}

// The option list comes from the table that also drives parsing, so a new row in kRows shows up
// here without an edit. The examples come from the same array as FrontEndExamples.
std::string FrontEndUsage(std::string_view program) {
  return "Usage: " + std::string(program) + " [OPTION]... [-- DOOR-ARGUMENT...]\n" +
         "Runs the Orvandiq door on an emulated PC whose serial ports are wired as\n"
         "the options say.  Everything after -- is the door's own command line.\n" +
         apps::OptionList(kFrontEndOptions) + "\nExamples:\n" + apps::ExampleList(program, kExamples);
}

}  // namespace front_end
