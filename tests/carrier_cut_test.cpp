// A winning visit whose caller's carrier is lost after any byte of the door's
// output, from before the first to after the last: whenever it goes, the door
// ends with code 0 through its exit procedure, leaves the port as it found it
// with DTR raised and every file closed, and the board's two list files whole
// and agreeing -- the old list while the caller had not yet been told of the
// win, the new one once the congratulations were on the line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/records.h"
#include "serial/uart_registers.h"
#include "tests/support/caller_run.h"
#include "tests/support/list_file_check.h"
#include "tests/support/replacement_temporaries.h"

namespace {

using testing_support::CallerRun;
using testing_support::ColourListFault;
using testing_support::ColourListOf;
using testing_support::Entry;
using testing_support::kDefault;
using testing_support::PlainList;
using testing_support::PlainListFault;

constexpr std::size_t kNoCut = static_cast<std::size_t>(-1);
constexpr std::size_t kFaultsShown = 5;

const std::vector<std::string> kBoardEntries = {Entry(90, "ADA LOVELACE", "12-01-26"),
                                                Entry(75, "ALAN TURING", "11-30-26"),
                                                Entry(40, "JOHN CALLER", "11-02-26"),
                                                kDefault,
                                                kDefault,
                                                kDefault,
                                                kDefault,
                                                kDefault,
                                                kDefault,
                                                kDefault};
const std::vector<std::string> kWithWinner = {Entry(100, "GRACE HOPPER"),
                                              Entry(90, "ADA LOVELACE", "12-01-26"),
                                              Entry(75, "ALAN TURING", "11-30-26"),
                                              Entry(40, "JOHN CALLER", "11-02-26"),
                                              kDefault,
                                              kDefault,
                                              kDefault,
                                              kDefault,
                                              kDefault,
                                              kDefault};

// What a visit left behind.
struct VisitEnd {
  int exitCode = -1;
  int runtimeExits = 0;
  std::string statusRowAtExit;
  std::uint8_t modemControl = 0;
  std::uint8_t interruptEnable = 0;
  int openFiles = 0;
  std::string plain;
  std::string colour;
  std::vector<std::string> temporaries;  // of a replacement that never finished
  std::string sent;
};

// A caller who answers 20 questions right, quits, and presses ENTER at the
// winner's prompt; the carrier goes once the line has carried `cutAfter`
// bytes of the door's output.
VisitEnd RunWinningVisit(std::size_t cutAfter) {
  CallerRun run;
  std::vector<testing_support::Question> questions = testing_support::SampleQuestions(30);
  for (auto& q : questions) q.right = '1';
  run.WriteQuestions(questions);
  run.WriteDropFile({{2, "GRACE HOPPER"}});
  const std::string board = PlainList(kBoardEntries);
  run.dir().Write("BWORVAND.TOP", board);
  run.dir().Write("BWORVAND.CLR", ColourListOf(board));
  run.AnsiReply('n');
  run.CallerAnswers(std::string(20, '1') + "Q");
  run.EnterReply('\r');
  if (cutAfter == 0) run.line.SetConnected(false);
  run.line.OnSend([&run, cutAfter](std::uint8_t) {
    if (run.line.Sent().size() == cutAfter) run.line.SetConnected(false);
  });

  VisitEnd end;
  end.exitCode = run.Run();
  end.runtimeExits = run.runtimeExitRuns();
  end.statusRowAtExit = run.statusRowAtRuntimeExit();
  end.modemControl = run.ModemControl();
  end.interruptEnable = run.machine().bus().In(platform::PcBoard::BaseAddress(1) + kIerOffset);
  end.openFiles = run.machine().files().OpenCount();
  end.plain = run.dir().Read("BWORVAND.TOP");
  end.colour = run.dir().Read("BWORVAND.CLR");
  end.temporaries = testing_support::ReplacementTemporariesUnder(run.dir().path());
  end.sent = run.line.TakeSent();
  return end;
}

// Why the visit's end breaks a promise; empty when it keeps them all.
std::string FaultOf(const VisitEnd& end, const std::vector<std::string>& expectedEntries) {
  if (end.exitCode != 0) return "exit code " + std::to_string(end.exitCode);
  if (end.runtimeExits != 1) return "the exit chain ran " + std::to_string(end.runtimeExits) + " times";
  if (end.statusRowAtExit != std::string(80, ' ')) return "the door's exit procedure did not run first";
  if ((end.modemControl & (kMcrDtr | kMcrOut2)) != kMcrDtr) {
    return "modem control left at " + std::to_string(end.modemControl);
  }
  if (end.interruptEnable != 0) return "UART interrupts left enabled";
  if (end.openFiles != 0) return std::to_string(end.openFiles) + " files left open";
  if (!end.temporaries.empty()) return "temporary file left: " + end.temporaries.front();
  std::vector<std::string> plainTexts;
  std::vector<std::string> colourTexts;
  if (const std::string fault = PlainListFault(end.plain, &plainTexts); !fault.empty()) {
    return "plain list " + fault;
  }
  if (const std::string fault = ColourListFault(end.colour, &colourTexts); !fault.empty()) {
    return "colour list " + fault;
  }
  if (colourTexts != plainTexts) return "the colour list disagrees with the plain one";
  if (!expectedEntries.empty() && end.plain != PlainList(expectedEntries)) return "unexpected list:\n" + end.plain;
  if (end.plain != PlainList(kBoardEntries) && end.plain != PlainList(kWithWinner)) {
    return "a list neither old nor new:\n" + end.plain;
  }
  return {};
}

// Every cut is a whole visit of its own, so the cuts are dealt out to a few
// cases that can run side by side: case s takes the bytes k with k % kShares == s.
constexpr int kShares = 8;

class CarrierCut : public ::testing::TestWithParam<int> {};

TEST_P(CarrierCut, AfterAnyByteOfAWinningVisitTheDoorEndsTidilyWithBothListsWhole) {
  const VisitEnd whole = RunWinningVisit(kNoCut);
  ASSERT_EQ(FaultOf(whole, kWithWinner), "");
  const std::size_t n = whole.sent.size();
  const std::size_t congratulated = whole.sent.find("CONGRATULATIONS");
  ASSERT_NE(congratulated, std::string::npos);
  const std::size_t told = whole.sent.find("\r\n", congratulated) + 2;

  std::vector<std::string> faults;
  std::size_t cuts = 0;
  for (std::size_t k = static_cast<std::size_t>(GetParam()); k <= n; k += kShares, ++cuts) {
    const VisitEnd cut = RunWinningVisit(k);
    // The door may run a byte or two ahead of the line, so between the first
    // and the last byte of the congratulations either list is right.
    const std::vector<std::string> expected = k < congratulated ? kBoardEntries
                                              : k >= told       ? kWithWinner
                                                                : std::vector<std::string>{};
    const std::string fault = FaultOf(cut, expected);
    if (!fault.empty()) faults.push_back("cut after byte " + std::to_string(k) + ": " + fault);
    if (cut.sent.size() > n || cut.sent != whole.sent.substr(0, cut.sent.size())) {
      faults.push_back("cut after byte " + std::to_string(k) + ": the output differs from the whole visit's");
    }
  }
  std::string shown;
  for (std::size_t i = 0; i < faults.size() && i < kFaultsShown; ++i) shown += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " of " << cuts << " cuts (of " << n + 1
                              << " in all) broke a promise, the first:\n"
                              << shown;
}

INSTANTIATE_TEST_SUITE_P(Shares, CarrierCut, ::testing::Range(0, kShares),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Share" + std::to_string(info.param);
                         });

}  // namespace
