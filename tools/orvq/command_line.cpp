/*
 * Fills a ToolCommandLine from the words given to the tool and builds the usage text, both from
 * the rows of kRows. The command rows store their command through SetCommand, and TakeWord sorts
 * plain words by whether a command is already stored, so the order of words matters. A missing
 * command or a wrong number of files is not reported here.
 */
#include "tools/orvq/command_line.h"

namespace questions {

namespace {

using Row = apps::OptionRow<ToolCommandLine>;

// Whatever is neither build nor dump becomes kCheck, so a new command row with this setter needs
// its own case.
bool SetCommand(ToolCommandLine& line, const apps::GivenOption& given, std::string&) {
  line.command = given.name == "build"  ? ToolCommandLine::Command::kBuild
                 : given.name == "dump" ? ToolCommandLine::Command::kDump
                                        : ToolCommandLine::Command::kCheck;
  return true;
}

// The words after a command are its files; a word where the command should
// be is answered once the whole line is read, so that --help still counts.
bool TakeWord(ToolCommandLine& line, std::string_view word, std::string&) {
  if (line.command != ToolCommandLine::Command::kNone) {
    line.files.emplace_back(word);
  } else if (line.unknownCommand.empty()) {
    // Only the first stray word is kept; later ones are dropped while no command is stored.
    line.unknownCommand = std::string(word);
  }
  return true;
}

// The files of a command may have any name.
std::string Unknown(std::string_view name) {
  // For -x.txt the message suggests ./-x.txt, which no longer begins with a dash.
  return "unknown option \"" + std::string(name) + "\" (a file of that name is written ./" + std::string(name) + ")";
}

constexpr Row kRows[] = {
    Row::Option("build [--interleave] SOURCE.txt... OUT.DAT",
                "make a question file from text sources, in the order given, or with --interleave in turns of the "
                "sources",
                SetCommand),
    Row::Option("--interleave",
                "with build: the sources take turns in proportion to their sizes, so that a game ranges over them "
                "all",
                Row::TurnOn<&ToolCommandLine::interleave>),
    Row::Option("dump IN.DAT [OUT.txt]", "write a question file as text (to standard output when OUT.txt is not given)",
                SetCommand),
    Row::Option("check FILE...",
                "report every problem of question files and sources, and warn of what an editor would question in "
                "a source",
                SetCommand),
    Row::Option("--help, -h, help", "show this text", Row::TurnOn<&ToolCommandLine::help>),
    Row::Option("--version", "show the version", Row::TurnOn<&ToolCommandLine::version>),
};

}  // namespace

const apps::OptionTable<ToolCommandLine> kToolOptions{kRows, 0, false, nullptr, TakeWord, 16, Unknown};

std::string ToolUsage() {
  std::string usage;
  for (const Row& row : kRows) {
    // Rows are picked by their setter, so a new command row joins the usage by itself.
    if (row.set != SetCommand) continue;
    // Both prefixes are twelve characters wide, which lines the commands up.
    usage += (usage.empty() ? "usage: orvq " : "       orvq ") + std::string(row.spelling) + "\n";
  }
  return usage + "       orvq --help | --version\n\n" + apps::OptionList(kToolOptions);
}

}  // namespace questions
