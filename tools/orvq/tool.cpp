/*
 * Runs the commands build, check and dump, from the arguments to an exit status. RunQuestionTool
 * settles wrong command lines, help and version, then hands over to one of Build, Check and Dump.
 * Build and Check read their files, have ReviewSources treat the sources as one bank and print its
 * notes; Dump goes the other way, from a question file to source text. Results go to `out` and
 * complaints to `err`, both given by the caller. Build and Dump write their file as the last step,
 * after their checks have passed.
 */
#include "tools/orvq/tool.h"

#include <cctype>
#include <optional>

#include "tools/orvq/command_line.h"
#include "tools/orvq/file_io.h"
#include "tools/orvq/file_kind.h"
#include "tools/orvq/interleave.h"
#include "tools/orvq/question_file.h"
#include "tools/orvq/question_source.h"
#include "tools/orvq/source_review.h"

namespace questions {
namespace {

// Printed behind ToolUsage() by the help option only. The limits in it (60 and 30 characters, 30
// questions apart, 1.8 and 0.55 times) are plain text, tied to no constant, so a change to a rule
// in the code has to be made here as well.
constexpr const char* kFormat =
    "\n"
    "The source is UTF-8 text, one question per block, blocks separated by blank\n"
    "lines; a line starting with # is a comment.  A block has one or two question\n"
    "lines (Q:), then the four answers in order (A:), the right one marked R:.\n"
    "Tags are upper case and start the line (spaces or tabs may stand before\n"
    "them); a tab inside a text is an error, use spaces.\n"
    "\n"
    "Q: Which planet is nearest to the Sun?\n"
    "A: Venus\n"
    "R: Mercury\n"
    "A: Mars\n"
    "A: Earth\n"
    "\n"
    "A question line holds at most 60 characters, an answer 30; every character\n"
    "must be in code page 437 (for one that is not, say a curly quote, the error\n"
    "says what to write instead).  A question must show some text and every answer\n"
    "needs one.  With one Q: line the second is not shown.  A question line whose\n"
    "text starts with a backslash (written \\\\) is not shown, one that starts\n"
    "with ; shows as an empty line.  In a text, \\\\ is a backslash, \\xHH the file\n"
    "byte HH, and \\| ends the text: what follows is stored behind it, where the\n"
    "door does not show it (control characters may appear only there).  Trailing\n"
    "spaces are stored, and warned of.\n"
    "\n"
    "A source saved by a DOS or Windows editor in its own code page is told so,\n"
    "with the command that converts it (iconv -f CP437 -t UTF-8 old.txt > new.txt).\n"
    "\n"
    "# hard on the line directly above a question's first Q: line marks it hard;\n"
    "check counts the questions of each source and how many are marked hard.\n"
    "\n"
    "A bank may be split into several sources, say one per category: build takes\n"
    "them all into one file, their questions in the order given.  Leave a source\n"
    "out to drop its category, or add a file of your own to the list.  With\n"
    "--interleave the sources take turns, in proportion to their sizes, so that a\n"
    "game (which starts at a random question and reads on) ranges over them all;\n"
    "questions that give each other away (the same right answer, a rare word in\n"
    "common) are kept 30 or more questions apart.  The same sources always give\n"
    "the same file.\n"
    "\n"
    "check warns (file:line: warning: ...) of what an editor would question in a\n"
    "source; warnings do not change the exit status.  With several sources it\n"
    "reads them as one bank, as build does.\n"
    "  the same question as F:L   asked before, letter case, punctuation, spacing\n"
    "                             and a, an, the aside\n"
    "  nearly the same question   the same words that carry the subject in any\n"
    "                             order; or the same right answer and at least half\n"
    "                             of those words in common, or two of them besides\n"
    "                             those naming what is asked for (which city ...)\n"
    "  number answers in order    the source's questions whose four answers are\n"
    "                             numbers in order have the right one at the ends\n"
    "                             far less often than in the middle, or at one place\n"
    "                             far more often (a chi-square test at 5 %)\n"
    "  trailing spaces            stored as part of the text\n"
    "  # hard marks nothing       it stands elsewhere than above a first Q: line\n"
    "  only the right answer has  a digit, a symbol (not a letter, digit, space\n"
    "                             or . , ' -) or a capital after its first letter\n"
    "                             that none of the wrong answers has\n"
    "  far longer/shorter         the right answer over 1.8 times or under 0.55\n"
    "                             times the others' mean length, and 6 or more\n"
    "                             characters off it\n"
    "  word for word in the       an answer of 3 characters or more, not a plain\n"
    "  question                   number, that the question names (unless it names\n"
    "                             two or more answers, to choose between)\n"
    "  again                      an answer given twice, letter case aside\n"
    "build gives the same warnings but the last four.\n"
    "\n"
    "Exit status: 0 done, 1 a problem in the input or a failed read or write,\n"
    "2 a wrong command line (build never writes over a source or any other text).\n"
    "A file is only replaced once it is complete.\n";

// Gives back the exit status, so that a caller can complain and leave in one return statement.
int Usage(std::ostream& err, const std::string& complaint) {
  err << "orvq: " << complaint << "\n" << ToolUsage();
  return kExitUsage;
}

// Zero takes the plural: "0 errors", "1 error", "2 errors".
std::string Count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Percent(std::size_t part, std::size_t whole) {
  // Adding half of `whole` rounds to the nearest percent: 2 of 3 is (200 + 1) / 3 = 67, where
  // plain division would give 66. A `whole` of zero gives 0 instead of a division by zero.
  return std::to_string(whole == 0 ? 0 : (part * 100 + whole / 2) / whole) + " %";
}

// "3 hard (25 %)", or "none hard".
std::string HardShare(std::size_t hard, std::size_t questions) {
  return hard == 0 ? "none hard" : std::to_string(hard) + " hard (" + Percent(hard, questions) + ")";
}

std::size_t HardCount(const ReviewedSource& source) {
  std::size_t hard = 0;
  // `lines` has one entry for each record, so the sum can be set against the number of questions.
  for (const RecordLines& lines : source.parsed.lines) hard += lines.hard ? 1 : 0;
  return hard;
}

bool HasTxtName(const std::string& path) {
  // Without this the unsigned size() - 4 would wrap around for a short name.
  if (path.size() < 4) return false;
  std::string ending = path.substr(path.size() - 4);
  // tolower is undefined for negative values, which a plain char above 7Fh can have, hence the
  // step through unsigned char.
  for (char& ch : ending) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return ending == ".txt";
}

// The file build is to write, when the command line has it wrong: one of the
// sources, a name like a source's, or a file that holds text already (a
// source named otherwise, a note, anything an editor made).  Binary data is
// never written over text.
std::optional<std::string> WrongOutput(const std::vector<std::string>& sourcePaths, const std::string& outPath) {
  // Asked before the name's ending, so that a source given last as well is named as a source and
  // not merely as a file that looks like one.
  for (const std::string& path : sourcePaths) {
    if (SameFile(path, outPath)) return outPath + " is one of the sources; not overwritten";
  }
  if (HasTxtName(outPath)) {
    return outPath + " is named like a source; the last name given to build is the question file it writes";
  }
  std::string data, error;
  // A file that cannot be read, as when it does not exist yet, is no objection here, nor is an
  // empty one. Trouble with writing it shows up later, in Build.
  if (!ReadWholeFile(outPath, &data, &error) || data.empty()) return std::nullopt;
  const FileKind kind = KindOf(outPath, data);
  // Question files and other binary data may be replaced, so building again over the last result
  // works.
  if (kind != FileKind::kSource && kind != FileKind::kUtf16Text) return std::nullopt;
  return outPath +
         " holds text (it reads as a question source); the last name given to build is the question"
         " file it writes, and build never writes over text";
}

std::string UnicodeComplaint(const std::string& path) {
  return "orvq: " + path + " is UTF-16 text; a source is UTF-8 (save it so from the editor)\n";
}

// Reads a file given as a source; false, with the reason told, when it cannot
// be read or is a question file.
bool ReadSource(const std::string& path, std::string* text, std::ostream& err) {
  std::string error;
  if (!ReadWholeFile(path, text, &error)) {
    err << "orvq: " << error << "\n";
    return false;
  }
  // There is no default, so a compiler that warns of unhandled enumerators can point here when
  // FileKind gains one. The return behind the switch covers a value that no case names.
  switch (KindOf(path, *text)) {
    case FileKind::kSource:
      return true;
    case FileKind::kQuestionFile:
      err << "orvq: " << path << " is a question file, not a source; give its text (orvq dump " << path
          << ") instead\n";
      return false;
    case FileKind::kUtf16Text:
      err << UnicodeComplaint(path);
      return false;
    case FileKind::kBinary:
      err << "orvq: " << path << " is not text (it holds a zero byte); a source is UTF-8 text\n";
      return false;
  }
  return false;
}

void ReportNotes(const ReviewedSource& source, std::ostream& err) {
  for (const SourceNote& note : source.notes) {
    err << source.path;
    // Gives "a.txt:12: warning: ..." for a note with a line and "a.txt: warning: ..." for one
    // about the whole source.
    if (note.line != 0) err << ":" << note.line;
    err << ": " << (note.warning ? "warning: " : "") << note.message << "\n";
  }
}

// A file named twice would have all its questions twice: that is a slip of the command line.
bool NamedTwice(const std::vector<std::string>& paths, std::ostream& err) {
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // Starting behind i compares each pair once and no path with itself.
    for (std::size_t j = i + 1; j < paths.size(); ++j) {
      if (!SameFile(paths[i], paths[j])) continue;
      // When SameFile matches two different spellings, the first is added in brackets, so that
      // both can be found on the command line.
      err << "orvq: " << paths[j] << (paths[i] == paths[j] ? "" : " (" + paths[i] + ")") << " is given twice\n";
      return true;
    }
  }
  return false;
}

// The records of the reviewed sources in the file's order.
std::vector<RecordBytes> BankRecords(const std::vector<ReviewedSource>& reviewed, bool interleave) {
  std::vector<RecordBytes> records;
  // Without interleaving the sources follow one another whole, in the order given.
  if (!interleave) {
    for (const ReviewedSource& source : reviewed) {
      records.insert(records.end(), source.parsed.records.begin(), source.parsed.records.end());
    }
    return records;
  }
  // Must keep the order of `reviewed`: a BankPlace names a record by the source's index in this
  // list and the record's index in that source.
  std::vector<std::vector<RecordBytes>> categories;
  categories.reserve(reviewed.size());
  for (const ReviewedSource& source : reviewed) categories.push_back(source.parsed.records);
  for (const BankPlace& place : InterleavedOrder(categories))
    records.push_back(categories[place.category][place.index]);
  return records;
}

int Build(const std::vector<std::string>& sourcePaths, const std::string& outPath, bool interleave, std::ostream& out,
          std::ostream& err) {
  // Both refusals come before any source is read. They end differently: a source given twice is a
  // problem in the input, a wrong output name a wrong command line.
  if (NamedTwice(sourcePaths, err)) return kExitProblems;
  if (const auto wrong = WrongOutput(sourcePaths, outPath)) {
    err << "orvq: " << *wrong << "\n";
    return kExitUsage;
  }
  std::vector<NamedSource> sources;
  // A path gets in once at most: a source that could not be read is not in `sources`, so the
  // review below cannot add it again.
  std::vector<std::string> faulty;  // the sources with errors
  std::size_t errors = 0;
  for (const std::string& path : sourcePaths) {
    NamedSource source{path, {}};
    // A failed read does not end the loop, so one run tells the faults of all the sources. It
    // counts as one error, which is enough to stop the writing below.
    if (ReadSource(path, &source.text, err)) {
      sources.push_back(std::move(source));
    } else {
      faulty.push_back(path);
      ++errors;
    }
  }
  const std::vector<ReviewedSource> reviewed = ReviewSources(sources, Lints::kBank);
  std::size_t questions = 0;
  for (const ReviewedSource& source : reviewed) {
    // Before the test for errors, so that the warnings are told whether or not the file gets
    // written.
    ReportNotes(source, err);
    errors += source.errors;
    questions += source.parsed.records.size();
    if (source.errors != 0) faulty.push_back(source.path);
  }
  if (errors != 0) {
    // A single faulty source is named, several are counted: "3 errors in a.txt" or "4 errors in 2
    // sources".
    err << "orvq: " << Count(errors, "error", "errors") << " in "
        << (faulty.size() == 1 ? faulty.front() : Count(faulty.size(), "source", "sources")) << "; " << outPath
        << " not written\n";
    return kExitProblems;
  }
  // The limit is on the sum, so sources that each fit can still be too many together. Exactly
  // kMaxQuestionRecords questions pass.
  if (questions > kMaxQuestionRecords) {
    err << "orvq: " << questions << " questions in all, more than the door can number (" << kMaxQuestionRecords << "); "
        << outPath << " not written\n";
    return kExitProblems;
  }
  const std::vector<RecordBytes> records = BankRecords(reviewed, interleave);
  std::string error;
  if (!WriteWholeFile(outPath, JoinRecords(records), &error)) {
    err << "orvq: " << error << "\n";
    return kExitProblems;
  }
  out << outPath << ": " << Count(records.size(), "question", "questions") << " written\n";
  return kExitOk;
}

void Report(const std::string& path, const std::vector<FileProblem>& problems, std::ostream& err) {
  for (const FileProblem& p : problems) {
    err << path << ": ";
    // Record 0 marks a problem that belongs to no single record, so no place is printed.
    if (p.record != 0) err << RecordPlace(p.record) << ": ";
    err << p.message << "\n";
  }
}

// Checks a question file as the door would read it; false when it has problems.
bool CheckFile(const std::string& path, const std::string& file, std::ostream& out, std::ostream& err) {
  const std::vector<FileProblem> problems = CheckQuestionFile(file);
  // The division rounds down, so a cut-off record at the end is not in the count.
  const std::size_t records = file.size() / kQuestionRecordSize;
  if (!problems.empty()) {
    Report(path, problems, err);
    err << "orvq: " << path << ": " << Count(problems.size(), "problem", "problems") << " in "
        << Count(records, "record", "records") << "\n";
    return false;
  }
  out << path << ": " << Count(records, "record", "records") << ", no problems\n";
  return true;
}

// Reports a reviewed source; false when it has errors.
bool ReportSource(const ReviewedSource& source, std::ostream& out, std::ostream& err) {
  ReportNotes(source, err);
  const std::string warnings = Count(source.warnings, "warning", "warnings");
  // Only errors make the result false; their line goes to `err` and leaves out the question count,
  // since the records are not valid then. A source with nothing but warnings passes, with its
  // summary on `out`.
  if (source.errors != 0) {
    err << "orvq: " << source.path << ": " << Count(source.errors, "error", "errors") << ", " << warnings << "\n";
    return false;
  }
  const std::size_t questions = source.parsed.records.size();
  out << source.path << ": " << Count(questions, "question", "questions") << ", "
      << HardShare(HardCount(source), questions) << ", no errors, " << (source.warnings == 0 ? "no warnings" : warnings)
      << "\n";
  return true;
}

// The bank as a whole, when check was given several sources without errors.
void ReportBank(const std::vector<ReviewedSource>& reviewed, std::ostream& out) {
  std::size_t questions = 0, hard = 0;
  for (const ReviewedSource& source : reviewed) {
    // One source with errors drops the whole line, as its records would make the totals wrong.
    if (source.errors != 0) return;
    questions += source.parsed.records.size();
    hard += HardCount(source);
  }
  // A single source has had the same numbers in its own line already.
  if (reviewed.size() < 2) return;
  out << "all " << reviewed.size() << " sources: " << Count(questions, "question", "questions") << ", "
      << HardShare(hard, questions) << "\n";
}

// Question files are checked each on its own, sources linted as one bank;
// the reports come in the order the files were given.
int Check(const std::vector<std::string>& paths, std::ostream& out, std::ostream& err) {
  if (NamedTwice(paths, err)) return kExitProblems;
  // What became of one path, kept so that the reports can follow the order of the command line
  // after the sources were reviewed together. `kind` means something only when `read` is true.
  struct Given {
    std::string path;
    bool read = false;
    FileKind kind = FileKind::kSource;
    std::string data;
  };
  std::vector<Given> given;
  std::vector<NamedSource> sources;
  for (const std::string& path : paths) {
    Given g{path, false, FileKind::kSource, {}};
    std::string error;
    g.read = ReadWholeFile(path, &g.data, &error);
    if (!g.read) {
      err << "orvq: " << error << "\n";
    } else {
      g.kind = KindOf(path, g.data);
      // The text moves into `sources`, so `data` is of use afterwards only for files of another
      // kind. KindOf has to look at it before the move.
      if (g.kind == FileKind::kSource) sources.push_back({path, std::move(g.data)});
    }
    // Unreadable files are entered too, since the loop below sets the exit status from this list.
    given.push_back(std::move(g));
  }
  const std::vector<ReviewedSource> reviewed = ReviewSources(sources, Lints::kAll);
  bool clean = true;
  // Steps through `reviewed` beside `given`. Both hold the sources in the same order, so it may
  // advance only at a source: with a.txt, b.dat (a question file) and c.txt, the third entry takes
  // reviewed[1].
  std::size_t nextSource = 0;
  for (const Given& g : given) {
    if (!g.read) {
      clean = false;
    } else if (g.kind == FileKind::kSource) {
      // The call stands left of the && so that it runs even when `clean` is already false; the
      // other way round, the first bad file would silence the reports of those behind it.
      clean = ReportSource(reviewed[nextSource++], out, err) && clean;
    } else if (g.kind == FileKind::kUtf16Text) {
      err << UnicodeComplaint(g.path);
      clean = false;
    } else {
      // Question files come here and so does data of kind kBinary, which gets the problems
      // CheckQuestionFile finds in it rather than a plain refusal.
      clean = CheckFile(g.path, g.data, out, err) && clean;
    }
  }
  ReportBank(reviewed, out);
  return clean ? kExitOk : kExitProblems;
}

// A null `outPath` sends the text to `out`.
int Dump(const std::string& path, const std::string* outPath, std::ostream& out, std::ostream& err) {
  std::string file, error;
  if (!ReadWholeFile(path, &file, &error)) {
    err << "orvq: " << error << "\n";
    return kExitProblems;
  }
  // SplitRecords and FormatQuestionSource below get only a file in which this check found no
  // problem.
  const std::vector<FileProblem> problems = CheckQuestionFile(file);
  if (!problems.empty()) {
    Report(path, problems, err);
    err << "orvq: " << path << " not dumped: its text form would not build the same file\n";
    return kExitProblems;
  }
  // Asked before anything is written, since the dump would otherwise replace the very records it
  // was made from.
  if (outPath && SameFile(path, *outPath)) {
    err << "orvq: " << *outPath << " is the question file itself; not overwritten\n";
    return kExitProblems;
  }
  const std::vector<RecordBytes> records = SplitRecords(file);
  // The line break in the middle gives two lines, each of which FormatQuestionSource turns into a
  // comment, so the heading does not disturb a later build.
  const std::string heading = "Orvandiq questions dumped from " + path + ", " + std::to_string(records.size()) +
                              (records.size() == 1 ? " record." : " records.") +
                              "\nFormat: orvq --help.  Build with: orvq build THIS.txt BWORVAND.DAT";
  const std::string text = FormatQuestionSource(records, heading);
  // Nothing but the source text goes to `out`, so it can be redirected into a file and built from.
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
  // `args` holds no program name: an empty list means that no command was given.
  if (args.empty()) return Usage(err, "no command given");
  ToolCommandLine line;
  std::string error;
  if (!apps::ParseCommandLine(kToolOptions, args, line, error)) return Usage(err, error);
  // Help and version are answered before the command and its files are looked at, so neither needs
  // them to be right.
  if (line.help) {
    out << ToolUsage() << kFormat;
    return kExitOk;
  }
  if (line.version) {
    // The pieces are joined by the compiler, so ORVANDIQ_VERSION has to be a string literal.
    out << "orvq (Orvandiq) " ORVANDIQ_VERSION "\n";
    return kExitOk;
  }
  const std::vector<std::string>& files = line.files;
  // Refused rather than ignored, so that nobody takes check or dump to have used it.
  if (line.interleave && line.command != ToolCommandLine::Command::kBuild) {
    return Usage(err, "--interleave is an option of build");
  }
  switch (line.command) {
    case ToolCommandLine::Command::kNone:
      return Usage(err, "unknown command \"" + line.unknownCommand + "\"");
    case ToolCommandLine::Command::kBuild:
      if (files.size() < 2) return Usage(err, "build takes one or more sources and the question file to write");
      // The last name is the output and all before it are sources; the test above makes sure that
      // at least one source is left.
      return Build(std::vector<std::string>(files.begin(), files.end() - 1), files.back(), line.interleave, out, err);
    case ToolCommandLine::Command::kDump:
      if (files.size() != 1 && files.size() != 2) {
        return Usage(err, "dump takes a question file and, if wanted, an output file");
      }
      // The pointer leads into `line.files`, which outlives the call.
      return Dump(files[0], files.size() == 2 ? &files[1] : nullptr, out, err);
    case ToolCommandLine::Command::kCheck:
      if (files.empty()) return Usage(err, "check takes one or more question files or sources");
      return Check(files, out, err);
  }
  return kExitUsage;
}

}  // namespace questions
