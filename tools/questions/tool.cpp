/*
 * Turns the command-line words into one job on a question file and returns an exit status.
 * RunQuestionTool checks the number of operands and hands over to Build, Check or Dump, each of
 * which reads its whole input into memory and looks for problems there before writing anything.
 * Results go to `out` and complaints to `err`, so a dump sent to standard output holds nothing but
 * the text. No state is kept between calls.
 */
#include "tools/questions/tool.h"

#include "tools/questions/file_io.h"
#include "tools/questions/question_file.h"
#include "tools/questions/question_source.h"

namespace questions {
namespace {

constexpr const char* kUsage =
    "usage: orvq build SOURCE.txt OUT.DAT   make a question file from a text source\n"
    "       orvq dump IN.DAT [OUT.txt]      write a question file as text (to standard output\n"
    "                                       when OUT.txt is not given)\n"
    "       orvq check IN.DAT               report every problem of a question file\n"
    "       orvq --help\n";

// Printed after kUsage for the help command only. Backslashes are doubled once more for C++: four
// here print as the two a source must contain, and a single one before xHH would start a hex
// escape of the literal.
constexpr const char* kFormat =
    "\n"
    "The source is UTF-8 text, one question per block, blocks separated by blank\n"
    "lines; a line starting with # is a comment.  A block has one or two question\n"
    "lines (Q:), then the four answers in order (A:), the right one marked R:.\n"
    "\n"
    "  Q: Which planet is nearest to the Sun?\n"
    "  A: Venus\n"
    "  R: Mercury\n"
    "  A: Mars\n"
    "  A: Earth\n"
    "\n"
    "A question line holds at most 60 characters, an answer 30; every character\n"
    "must be in code page 437.  With one Q: line the second is not shown.  A\n"
    "question line whose text starts with a backslash (written \\\\) is not shown,\n"
    "one that starts with ; shows as an empty line.  In a text, \\\\ is a backslash,\n"
    "\\xHH the file byte HH, and \\| ends the text: what follows is stored behind\n"
    "it, where the door does not show it (control characters may appear only there).\n"
    "\n"
    "Exit status: 0 done, 1 a problem in the input or a failed read or write,\n"
    "2 a wrong command line.  A file is only replaced once it is complete.\n";

// Returns the exit status as well as printing, so that a caller can complain and leave in one
// return statement.
int Usage(std::ostream& err, const std::string& complaint) {
  err << "orvq: " << complaint << "\n" << kUsage;
  return kExitUsage;
}

int Build(const std::string& sourcePath, const std::string& outPath, std::ostream& out, std::ostream& err) {
  std::string source, error;
  if (!ReadWholeFile(sourcePath, &source, &error)) {
    err << "orvq: " << error << "\n";
    return kExitProblems;
  }
  // With one file given as both operands, the write at the end would replace the text source with
  // the records made from it.
  if (SameFile(sourcePath, outPath)) {
    err << "orvq: " << outPath << " is the source itself; not overwritten\n";
    return kExitProblems;
  }
  const ParsedSource parsed = ParseQuestionSource(source);
  // One error is enough to leave the output file alone, but all of them are listed first, so a
  // source can be corrected in one pass.
  if (!parsed.errors.empty()) {
    for (const SourceError& e : parsed.errors) {
      err << sourcePath;
      if (e.line != 0) err << ":" << e.line;
      err << ": " << e.message << "\n";
    }
    err << "orvq: " << parsed.errors.size() << (parsed.errors.size() == 1 ? " error" : " errors") << " in "
        << sourcePath << "; " << outPath << " not written\n";
    return kExitProblems;
  }
  if (!WriteWholeFile(outPath, JoinRecords(parsed.records), &error)) {
    err << "orvq: " << error << "\n";
    return kExitProblems;
  }
  out << outPath << ": " << parsed.records.size() << (parsed.records.size() == 1 ? " question" : " questions")
      << " written\n";
  return kExitOk;
}

// Shared by Check and Dump, which each add their own closing line. A record number of 0 marks a
// problem of the file as a whole, so no place is printed for it.
void Report(const std::string& path, const std::vector<FileProblem>& problems, std::ostream& err) {
  for (const FileProblem& p : problems) {
    err << path << ": ";
    if (p.record != 0) err << RecordPlace(p.record) << ": ";
    err << p.message << "\n";
  }
}

int Check(const std::string& path, std::ostream& out, std::ostream& err) {
  std::string file, error;
  if (!ReadWholeFile(path, &file, &error)) {
    err << "orvq: " << error << "\n";
    return kExitProblems;
  }
  const std::vector<FileProblem> problems = CheckQuestionFile(file);
  // Whole records only, since the division drops a remainder: at 247 bytes a record, a file of 500
  // bytes counts as 2 records with 6 bytes left over.
  const std::size_t records = file.size() / kQuestionRecordSize;
  if (!problems.empty()) {
    Report(path, problems, err);
    err << "orvq: " << path << ": " << problems.size() << (problems.size() == 1 ? " problem" : " problems")
        << " in " << records << (records == 1 ? " record" : " records") << "\n";
    return kExitProblems;
  }
  out << path << ": " << records << (records == 1 ? " record" : " records") << ", no problems\n";
  return kExitOk;
}

int Dump(const std::string& path, const std::string* outPath, std::ostream& out, std::ostream& err) {
  std::string file, error;
  if (!ReadWholeFile(path, &file, &error)) {
    err << "orvq: " << error << "\n";
    return kExitProblems;
  }
  // The check comes before the split into records, so SplitRecords gets only a file in which no
  // problem was found. A file with problems is refused outright rather than dumped in part.
  const std::vector<FileProblem> problems = CheckQuestionFile(file);
  if (!problems.empty()) {
    Report(path, problems, err);
    err << "orvq: " << path << " not dumped: its text form would not build the same file\n";
    return kExitProblems;
  }
  // `outPath` is null when the text goes to standard output, so it must be tested before it is
  // dereferenced.
  if (outPath && SameFile(path, *outPath)) {
    err << "orvq: " << *outPath << " is the question file itself; not overwritten\n";
    return kExitProblems;
  }
  const std::vector<RecordBytes> records = SplitRecords(file);
  const std::string heading = "Orvandiq questions dumped from " + path + ", " + std::to_string(records.size()) +
                              (records.size() == 1 ? " record." : " records.") +
                              "\nFormat: orvq --help.  Build with: orvq build THIS.txt BWORVAND.DAT";
  const std::string text = FormatQuestionSource(records, heading);
  // No closing message follows here, as it would end up inside the dumped text.
  if (!outPath) {
    out << text;
    return kExitOk;
  }
  if (!WriteWholeFile(*outPath, text, &error)) {
    err << "orvq: " << error << "\n";
    return kExitProblems;
  }
  return kExitOk;
}

}  // namespace

int RunQuestionTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) return Usage(err, "no command given");
  const std::string& command = args[0];
  // The size is unsigned, so the test for an empty list has to come first: 0 - 1 would wrap to a
  // huge count.
  const std::size_t operands = args.size() - 1;
  if (command == "--help" || command == "-h" || command == "help") {
    out << kUsage << kFormat;
    return kExitOk;
  }
  if (command == "build") {
    if (operands != 2) return Usage(err, "build takes a source and an output file");
    return Build(args[1], args[2], out, err);
  }
  if (command == "dump") {
    if (operands != 1 && operands != 2) return Usage(err, "dump takes a question file and, if wanted, an output file");
    // The pointer refers into `args`, which outlives the call; null stands for standard output.
    return Dump(args[1], operands == 2 ? &args[2] : nullptr, out, err);
  }
  if (command == "check") {
    if (operands != 1) return Usage(err, "check takes one question file");
    return Check(args[1], out, err);
  }
  return Usage(err, "unknown command \"" + command + "\"");
}

}  // namespace questions
