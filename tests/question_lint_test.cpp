// What `orvq check` says of a source as an editor would, and the mistakes it
// explains: each case a source that draws the message and near misses that
// must draw nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/question_record_slots.h"
#include "tests/support/temp_dir.h"
#include "tools/orvq/question_file.h"
#include "tools/orvq/tool.h"

namespace {

using namespace questions;

// A question with its four answers, the right one marked by a leading "*".
std::string Question(const std::string& question, std::vector<std::string> answers) {
  std::string block = "Q: " + question + "\n";
  for (const std::string& a : answers) {
    // The star is cut off and decides only the tag, so the number of stars is not checked here. A
    // case can mark two answers to get two R: lines, and a lone "*" gives a right answer without a
    // text.
    const bool right = !a.empty() && a[0] == '*';
    const std::string text = right ? a.substr(1) : a;
    block += right ? "R:" : "A:";
    // An empty answer becomes a bare tag with no space after it.
    if (!text.empty()) block += ' ';
    block += text;
    block += '\n';
  }
  return block;
}

// This question must draw no message by itself: one near miss is just this text under a # hard
// mark, and it expects an empty standard error.
const std::string kNearest = Question("Which planet is nearest to the Sun?", {"Venus", "*Mercury", "Mars", "Earth"});

// Questions whose four answers are years in order, the right one at each of
// `places` (counted from 1) in turn.
std::string YearQuestions(const std::vector<int>& places) {
  // The places decide whether the lean is reported. For {2, 3, 2, 3} the middle two places have 4
  // and the outer two 0 where 2 and 2 would be even, so chi-square is 4/2 + 4/2 = 4.00, over 3.84;
  // {2, 3, 2} gives only 3.00. Counts of 9, 3, 2 and 2 against an even 4 give (25 + 1 + 4 + 4) / 4
  // = 8.50, over 7.81, while 8, 3, 3 and 2 give 5.50 and stay quiet.
  std::string source;
  for (std::size_t i = 0; i < places.size(); ++i) {
    // Each question has its own decade, so no year is an answer twice: the first has 1901 to 1904,
    // the second 1911 to 1914.
    const int first = 1900 + 10 * static_cast<int>(i);
    std::vector<std::string> answers;
    // The years always rise, and only the star moves. A place outside 1 to 4 would leave the
    // question without a right answer.
    for (int k = 1; k <= 4; ++k)
      answers.push_back(std::string(k == places[i] ? "*" : "").append(std::to_string(first + k)));
    if (i != 0) source += "\n";
    source += Question("In which year did event " + std::to_string(i + 1) + " happen?", answers);
  }
  return source;
}

// One rule of the linter: a source that breaks it, with the exact output, and sources close to it
// that keep it. The trigger and its near misses are run with the same command and file name.
struct LintCase {
  const char* what;
  std::string command;  // "check" or "build" the file
  std::string name;     // of the file in the scratch directory
  std::string trigger;
  // Lines and columns in the messages count from 1, and columns count characters, not bytes. In
  // the Limmat case the tab follows "R: Z\xC3\xBCrich", nine characters in ten bytes, so it is
  // reported at column 10.
  std::string expected;  // all of standard error; "@" stands for the file's path, "$OUT" for the output's
  // May be empty, and then only the trigger is run.
  std::vector<std::string> nearMisses;
};

// Puts `by` in place of each `mark`. The search goes on behind the inserted text, so a replacement
// that itself contains the mark is not replaced again, which would never end. The mark must not be
// empty, since an empty one is found at every position.
std::string Replaced(std::string text, const std::string& mark, const std::string& by) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size())) {
    text.replace(at, mark.size(), by);
  }
  return text;
}

// Two valid binary records, given to build where it expects a source text.
std::string QuestionFileBytes() {
  return JoinRecords({testing_support::SimpleRecord('1'), testing_support::SimpleRecord('2', "Second?")});
}

// Keeps one scratch directory and one pair of streams for the whole table, because all cases run
// inside a single test. After Run the streams hold the output of that run alone, so they must be
// read before the next one.
class QuestionLint : public ::testing::Test {
 protected:
  int Run(const LintCase& c, const std::string& content) {
    // Each run writes its content under the case's name, so a near miss takes the place of the
    // trigger before it.
    dir_.Write(c.name, content);
    std::vector<std::string> args = {c.command, dir_.File(c.name)};
    // Only build takes an output path; it is the one that "$OUT" stands for in the expected text.
    if (c.command == "build") args.push_back(dir_.File("OUT.DAT"));
    // Without emptying the streams, a near miss would still show the message of its trigger and
    // fail.
    out_.str("");
    err_.str("");
    return RunQuestionTool(args, out_, err_);
  }
  std::ostringstream out_, err_;
  testing_support::TempDir dir_;
};

// Standard error is compared as a whole, so a trigger that draws a second, unplanned warning fails
// as surely as one that draws none. A new case therefore needs answers that are alike in length,
// digits, symbols and capitals, apart from the feature it is about.
TEST_F(QuestionLint, EachWarningAndErrorWithItsNearMisses) {
  // The lengths in the two length cases are averages over the three wrong answers, in whole
  // characters. "Oxygen", "Nitrogen" and "Hydrogen" have 6, 8 and 8, which is 7.33 and shown as 7,
  // against 14 for "Carbon dioxide"; with "Water vapour" in place of "Oxygen" the average is 9.33
  // and nothing is said. On the short side 15, 12 and 6 average 11 against 3 for "Bat", while 6, 5
  // and 6 leave it less than 3 characters short, which is no warning.
  const LintCase cases[] = {
      {"the same question, case, punctuation, spacing and articles aside",
       "check",
       "q.txt",
       kNearest + "\n" + Question("which planet is  NEAREST to Sun", {"Pluto", "Ceres", "*Mercury", "Eris"}),
       "@:7: warning: the same question as @:1\n",
       {kNearest + "\n" +
        Question("Which planet is farthest from the Sun?", {"Uranus", "*Neptune", "Saturn", "Jupiter"})}},
      {"nearly the same: the same content words in another order",
       "check",
       "q.txt",
       kNearest + "\n" + Question("Nearest to the Sun is which planet?", {"Pluto", "Ceres", "*Mercury", "Eris"}),
       "@:7: warning: nearly the same question as @:1\n",
       {kNearest + "\n" + Question("Which moon is nearest to Mars?", {"Deimos", "*Phobos", "Titan", "Europa"})}},
      {"nearly the same: the same right answer and two words besides the kind asked for",
       "check",
       "q.txt",
       Question("Who was the first person to walk on the Moon?",
                {"Buzz Aldrin", "*Neil Armstrong", "Pete Conrad", "John Glenn"}) +
           "\n" +
           Question("Who was the first man on the Moon?",
                    {"*Neil Armstrong", "Yuri Gagarin", "Alan Shepard", "Michael Collins"}),
       "@:7: warning: nearly the same question as @:1\n",
       {Question("Which ocean is the deepest?", {"*Pacific", "Atlantic", "Indian", "Arctic"}) + "\n" +
            Question("Which ocean is the largest by area?", {"Atlantic", "*Pacific", "Indian", "Arctic"}),
        // The same answer, but the questions share only the kind of thing asked for and a word of little weight.
        Question("How many players has a cricket team?", {"9", "10", "*11", "12"}) + "\n" +
            Question("How many players has a football team on the field?", {"10", "*11", "12", "13"}),
        Question("Which US city is nicknamed the Windy City?", {"Boston", "*Chicago", "Denver", "Detroit"}) + "\n" +
            Question("In which city is \"Cloud Gate\", nicknamed \"The Bean\"?",
                     {"*Chicago", "Houston", "Seattle", "Miami"}),
        Question("Quinoa was first grown in which mountain range?", {"*Andes", "Alps", "Atlas", "Urals"}) + "\n" +
            Question("Which mountain range runs down South America?", {"Rockies", "*Andes", "Alps", "Urals"})}},
      {"nearly the same: a rewording with words added, in the same file",
       "check",
       "q.txt",
       Question("Who painted the Mona Lisa?",
                {"Piero della Francesca", "Andrea del Verrocchio", "Titian", "*Leonardo da Vinci"}) +
           "\n" +
           Question("Which Renaissance master painted the Mona Lisa around 1503?",
                    {"*Leonardo da Vinci", "Raphael", "Michelangelo", "Sandro Botticelli"}),
       "@:7: warning: nearly the same question as @:1\n",
       {Question("Who painted the Mona Lisa?",
                 {"Piero della Francesca", "Andrea del Verrocchio", "Titian", "*Leonardo da Vinci"}) +
        "\n" +
        Question("Who painted \"The Last Supper\" in Milan?",
                 {"*Leonardo da Vinci", "Raffaello Sanzio", "Tiziano Vecellio", "Giotto di Bondone"})}},
      {"nearly the same: the same right answer and half the content words",
       "check",
       "q.txt",
       Question("What is the capital of Australia?", {"Sydney", "*Canberra", "Perth", "Hobart"}) + "\n" +
           Question("Which city is the capital of Australia?", {"*Canberra", "Darwin", "Cairns", "Brisbane"}),
       "@:7: warning: nearly the same question as @:1\n",
       {Question("Which ocean is the deepest?", {"*Pacific", "Atlantic", "Indian", "Arctic"}) + "\n" +
            Question("Which ocean is the largest?", {"Atlantic", "*Pacific", "Indian", "Arctic"}),
        Question("What is the chemical symbol for gold?", {"*Au", "Ag", "Gd", "Go"}) + "\n" +
            Question("What is the chemical symbol for silver?", {"Au", "*Ag", "Si", "Sv"})}},
      {"only the right answer has a digit",
       "check",
       "q.txt",
       Question("Which mission first landed people on the Moon?", {"Gemini", "*Apollo 11", "Vostok", "Soyuz"}),
       "@:3: warning: only the right answer has a digit\n",
       {Question("Which mission first landed people on the Moon?", {"Gemini 3", "*Apollo 11", "Vostok", "Soyuz"})}},
      {"only the right answer has a symbol",
       "check",
       "q.txt",
       Question("In which unit is resistance measured?", {"Volt", "*Ohm (\xCE\xA9)", "Ampere", "Watt"}),
       "@:3: warning: only the right answer has a symbol (\"(\")\n",
       {Question("In which unit is resistance measured?", {"Volt (V)", "*Ohm (\xCE\xA9)", "Ampere", "Watt"}),
        // The marks names are written with are no symbols.
        Question("Which of these is a bird of prey?", {"Blackbird", "Kingfisher", "*Sparrow-hawk", "Woodpecker"})}},
      {"only the right answer has a capital after its first letter",
       "check",
       "q.txt",
       Question("What is the capital of Argentina?", {"C\xC3\xB3rdoba", "*Buenos Aires", "Rosario", "Mendoza"}),
       "@:3: warning: only the right answer has a capital after its first letter\n",
       {Question("What is the capital of Argentina?", {"C\xC3\xB3rdoba", "*Buenos Aires", "Santa Fe", "Mendoza"}),
        Question("What is the capital of Argentina?", {"C\xC3\xB3rdoba", "*Buenos aires", "Rosario", "Mendoza"})}},
      {"three features the right answer alone has, in one warning",
       "check",
       "q.txt",
       Question("Which Star Wars film came first?",
                {"The empire strikes back", "Return of the jedi", "*Episode 4: A New Hope", "The phantom menace"}),
       "@:4: warning: only the right answer has a digit, a symbol (\":\") and a capital after its first letter\n",
       {}},
      {"the right answer far longer than the others",
       "check",
       "q.txt",
       Question("Which gas do green plants take from the air?", {"Oxygen", "Nitrogen", "*Carbon dioxide", "Hydrogen"}),
       "@:4: warning: the right answer is far longer than the others (14 characters; they have 7 on average)\n",
       {Question("Which gas do green plants take from the air?",
                 {"Water vapour", "Nitrogen", "*Carbon dioxide", "Hydrogen"}),
        // Twice as long, but only 3 characters off.
        Question("How many players has a cricket team?", {"Ten", "Six", "Two", "*Eleven"})}},
      {"the right answer far shorter than the others",
       "check",
       "q.txt",
       Question("Which is the only mammal that can truly fly?", {"Flying squirrel", "Sugar glider", "Colugo", "*Bat"}),
       "@:5: warning: the right answer is far shorter than the others (3 characters; they have 11 on average)\n",
       {Question("Which is the only mammal that can truly fly?", {"Colugo", "Lemur", "Possum", "*Bat"})}},
      {"an answer word for word in its question",
       "check",
       "q.txt",
       Question("Which planet is named for the Roman god Mars?", {"Venus", "Saturn", "*Mars", "Jupiter"}),
       "@:4: warning: the answer \"Mars\" stands word for word in the question\n",
       {// A choice between answers the question names.
        Question("Which is heavier, gold or lead?", {"*Gold", "Lead", "Both alike", "Neither"}),
        // Inside a word, a plain number, an answer under three characters.
        Question("Which planet's name is hidden in Marseille?", {"*Mars", "Venus", "Pluto", "Earth"}),
        Question("What is 100 divided by 100?", {"*1", "100", "10", "0"}),
        Question("Which letter comes after A in a word like ab?", {"*B", "ab", "C", "D"})}},
      {"an answer given twice, letter case aside",
       "check",
       "q.txt",
       Question("Which planet has the most moons?", {"Mars", "*Saturn", "Venus", "  venus"}),
       "@:5: warning: the answer \"venus\" again (first on line 4)\n",
       {Question("Which philosopher taught Aristotle?", {"Pluto", "*Plato", "Socrates", "Thales"})}},
      {"an empty answer is an error",
       "check",
       "q.txt",
       Question("What is 2 minus 2?", {"*0", "1", "", "4"}),
       "@:4: an empty answer; each of the four needs a text\norvq: @: 1 error, 0 warnings\n",
       {Question("What is 2 minus 2?", {"*0", "1", "2", "4"})}},
      {"and build says so too",
       "build",
       "q.txt",
       Question("What is 2 minus 2?", {"*0", "1", "2", "*"}),
       "@:5: a second right answer (R:); a question has one\n@:5: an empty answer; each of the four needs a text\n"
       "orvq: 2 errors in @; $OUT not written\n",
       {Question("What is 2 minus 2?", {"*0", "1", "2", "4"})}},
      {"an empty question",
       "build",
       "q.txt",
       "Q: ;\nQ:\nR: a\nA: b\nA: c\nA: d\n",
       "@:1: the question is empty: no Q: line of it shows any text (one starting with ; shows an empty line, one "
       "starting with \\ is not shown)\norvq: 1 error in @; $OUT not written\n",
       {"Q: ;\nQ: Shown below an empty line?\nR: a\nA: b\nA: c\nA: d\n"}},
      {"trailing spaces, which an editor may drop unseen",
       "build",
       "q.txt",
       Question("Which planet is nearest to the Sun?", {"Venus", "*Mercury  ", "Mars", "Earth"}),
       "@:3: warning: trailing spaces are stored as part of the text; delete them, or write the last as \\x20 if they "
       "are meant\n",
       {Question("Which planet is nearest to the Sun?", {"Venus", "*Mercury \\x20", "Mars", "Earth"}) + "  \n"}},
      {"a # hard mark with no question's first line below it",
       "check",
       "q.txt",
       "# hard\n\n" + kNearest,
       "@:1: warning: this # hard marks nothing: it belongs directly above a question's first Q: line\n",
       {"# hard\n" + kNearest}},
      {"tags may be indented, as --help shows them, but a tab in a text is an error",
       "check",
       "q.txt",
       "  Q: Which planet is nearest to the Sun?\n  A: Venus\n  R: Mercury\n  A: Mars\n  A: Earth\t\n",
       "@:5: a tab at column 11; use spaces\norvq: @: 1 error, 0 warnings\n",
       {"  Q: Which planet is nearest to the Sun?\n  A: Venus\n\tR: Mercury\n  A: Mars\n  A: Earth\n"}},
      {"ordered number answers that lean to the middle",
       "build",
       "q.txt",
       YearQuestions({2, 3, 2, 3}),
       "@: warning: 4 questions have their four number answers in order, the right one first in 0, second in 2, "
       "third in 2 and last in 0: it leans to the middle (chi-square 4.00, over 3.84); put it at each of the four "
       "places about as often\n",
       {YearQuestions({1, 2, 3, 4}), YearQuestions({2, 3, 2}), YearQuestions({2, 3, 2, 3, 1, 4, 2, 3, 4, 1})}},
      {"ordered number answers that lean to one place",
       "check",
       "q.txt",
       YearQuestions({1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4}),
       "@: warning: 16 questions have their four number answers in order, the right one first in 9, second in 3, "
       "third in 2 and last in 2: it leans to the first place (chi-square 8.50, over 7.81); put it at each of the "
       "four places about as often\n",
       {YearQuestions({1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4}),
        // Answers out of order, or not all numbers, are not counted.
        Question("How long is the river?", {"*9 km", "12 km", "3 km", "40 km"}) + "\n" +
            Question("Which came first?", {"*Windows 3.1", "Windows 95", "Windows 98", "Windows XP"}) + "\n" +
            Question("How many seats has the hall?", {"*1,000", "1,500", "2,000", "10,000.5"}) + "\n" +
            Question("How heavy is the stone, in kg?", {"10", "*4.5", "2", "1"}) + "\n" +
            Question("How tall is the tree, in metres?", {"*10", "4.5", "2", "1"}) + "\n" +
            Question("How deep is the well?", {"*10 m", "4.5 m", "2 m", "1 m"})}},
      {"a lower-case tag, told once for the file",
       "check",
       "q.txt",
       "Q: First?\nR: a1\na: a2\na: a3\nA: a4\n\nq: Second?\nR: a1\nA: a2\nA: a3\nA: a4\n",
       "@:3: tags are upper case: write A: not a: (here and on 2 more lines)\norvq: @: 1 error, 0 warnings\n",
       {"Q: First?\nR: a: b\nA: q: r\nA: a3\nA: a4\n"}},
      {"a tab, its column counted in characters",
       "check",
       "q.txt",
       Question("Which city is on the Limmat?", {"Basel", "*Z\xC3\xBCrich\t", "Geneva", "Bern"}),
       "@:3: a tab at column 10; use spaces\norvq: @: 1 error, 0 warnings\n",
       {"#\tcomments may have tabs\n" +
        Question("Which city is on the Limmat?", {"Basel", "*Z\xC3\xBCrich", "Geneva", "Bern"}) + "\t\n"}},
      {"a question file given to build",
       "build",
       "Q.DAT",
       QuestionFileBytes(),
       "orvq: @ is a question file, not a source; give its text (orvq dump @) instead\n"
       "orvq: 1 error in @; $OUT not written\n",
       {"Q: Question?\nA: a1\nR: a2\nA: a3\nA: a4\n"}},
  };
  for (const LintCase& c : cases) {
    // Names the case in a failure, since the assertions below are the same for the whole table.
    SCOPED_TRACE(c.what);
    const std::string path = dir_.File(c.name);
    // The exit code to expect is read from the message: a warning alone leaves it at kExitOk, an
    // error makes it kExitProblems. The colons matter, because the summary of an error also says
    // "0 warnings". A trigger that drew both kinds would be expected to exit with kExitOk, so each
    // case keeps to one.
    const bool warning = c.expected.find(": warning: ") != std::string::npos;
    EXPECT_EQ(Run(c, c.trigger), warning ? kExitOk : kExitProblems);
    // The "@" is replaced first, so one that happened to stand in the output's path would be left
    // alone.
    EXPECT_EQ(err_.str(), Replaced(Replaced(c.expected, "@", path), "$OUT", dir_.File("OUT.DAT")));
    for (const std::string& nearMiss : c.nearMisses) {
      // The exit code cannot show that a near miss is quiet, as a warning gives kExitOk too; the
      // empty standard error below does that.
      EXPECT_EQ(Run(c, nearMiss), kExitOk) << nearMiss;
      EXPECT_EQ(err_.str(), "") << nearMiss;
    }
  }
}

}  // namespace
