// What drawing the PC screen on a terminal and decoding its keys cost: the
// bytes and time of a full redraw, of a one-cell change and of a question
// screen's worth of text, and the keys decoded per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/console/console_model.h"
#include "platform/console/terminal_keys.h"
#include "platform/console/terminal_screen.h"

namespace {

using platform::ConsoleModel;
using platform::TerminalScreen;

// Gives each row its own colour and a run of characters that shifts from row to row. Attributes
// stay within 0x10 to 0x1E and characters within 0xB0 to 0xEF, above ASCII: with seed 0, row 1
// gets attribute 0x11 and starts at 0xB7.
void Fill(ConsoleModel& model, std::uint8_t seed) {
  for (int row = 0; row < ConsoleModel::kRows; ++row) {
    model.GotoXY(1, row + 1);
    model.SetTextAttr(static_cast<std::uint8_t>(0x10 + (row + seed) % 15));
    // The comparison yields 1 on the last row, which stops one cell short so that the cursor never
    // runs past the bottom-right corner, where a CRT-style screen would scroll.
    for (int column = 0; column < ConsoleModel::kColumns - (row == ConsoleModel::kRows - 1); ++column) {
      model.CrtWrite(static_cast<std::uint8_t>(0xB0 + (row * 7 + column + seed) % 64));
    }
  }
}

void BM_FullRedraw(benchmark::State& state) {
  ConsoleModel model;
  Fill(model, 0);
  TerminalScreen screen({true, false});
  std::string out;
  for (auto _ : state) {
    out.clear();
    // The model does not change between rounds, so the screen has to forget what it drew to send
    // everything again.
    screen.Invalidate();
    screen.Render(model, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_FullRedraw);

void BM_OneCellChange(benchmark::State& state) {
  ConsoleModel model;
  TerminalScreen screen({true, false});
  std::string out;
  // The first draw happens before the timed loop, which leaves only the change to be measured.
  screen.Render(model, out);
  std::uint8_t ch = 'a';
  for (auto _ : state) {
    // Writing moves the cursor on, so each round returns to the same cell.
    model.GotoXY(40, 12);
    // The letter always differs from the last one: 'b' comes first, and 'z' goes back to 'a'.
    model.CrtWrite(ch = static_cast<std::uint8_t>(ch == 'z' ? 'a' : ch + 1));
    out.clear();
    screen.Render(model, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_OneCellChange);

// A question screen: twelve lines of text in three colours on a cleared screen.
void BM_QuestionScreen(benchmark::State& state) {
  ConsoleModel model;
  TerminalScreen screen({true, false});
  std::string out;
  screen.Render(model, out);
  const std::string line = "What is the capital of the country with the most lakes?";
  std::size_t bytes = 0;
  int round = 0;
  for (auto _ : state) {
    model.SetTextAttr(0x07);
    model.ClearWindow();
    for (int i = 0; i < 12; ++i) {
      model.SetTextAttr(static_cast<std::uint8_t>(0x0A + (i + round) % 3));
      for (char c : line) model.CrtWrite(static_cast<std::uint8_t>(c));
      model.CrtWrite('\r');
      model.CrtWrite('\n');
    }
    ++round;
    out.clear();
    screen.Render(model, out);
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_QuestionScreen);

void BM_DecodeKeys(benchmark::State& state) {
  // Plain keys, function and cursor key sequences with and without a modifier, and a two-byte
  // UTF-8 letter; the last sequence is complete, so no round ends halfway through a key.
  const std::string typed = "abc1234Q\r\x1bOP\x1b[1;2P\x1b[A\x1b[24;2~\xc3\xa9";
  platform::KeyDecoder decoder;
  std::vector<platform::PcKey> keys;
  std::size_t count = 0;
  for (auto _ : state) {
    keys.clear();
    decoder.Feed(typed, 0, keys);
    // Counts decoded keys, not input bytes, because one escape sequence spans several bytes.
    count += keys.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(count));
}
BENCHMARK(BM_DecodeKeys);

}  // namespace

BENCHMARK_MAIN();
