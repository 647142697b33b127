// A program on the real machine with the terminal console, for trying the
// console by hand and for the terminal tests: a double-line box drawn through
// the CRT, a title in ANSI colour through DOS output, a row of CP437
// characters, and then every key read shown as its bytes.
//
// Shift-F1 ends with exit code 1 and Ctrl-E with 0.  With --test-exits,
// Ctrl-A aborts and Ctrl-X calls exit(2) in the middle of the run, so the
// tests can see the terminal given back on those ways out too.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pc/console_attach.h"
#include "platform/pc/crt.h"
#include "platform/pc/dos.h"
#include "platform/pc/machine.h"
#include "platform/pc/program.h"

namespace {

namespace crt = platform::crt;

constexpr std::uint8_t kShiftF1 = 84;
constexpr std::uint8_t kCtrlA = 1;
constexpr std::uint8_t kCtrlE = 5;
constexpr std::uint8_t kCtrlX = 24;
constexpr int kLeft = 10;
constexpr int kRight = 70;
constexpr int kTop = 3;
constexpr int kBottom = 14;

bool g_testExits = false;

void DosText(const std::string& text) {
  for (char c : text) platform::dos::DisplayOutput(static_cast<std::uint8_t>(c));
}

void DrawBox() {
  crt::TextBackground(1);
  crt::TextColor(14);
  crt::GotoXY(kLeft, kTop);
  crt::Write("\xC9" + std::string(kRight - kLeft - 1, '\xCD') + "\xBB");
  for (int y = kTop + 1; y < kBottom; ++y) {
    crt::GotoXY(kLeft, y);
    crt::Write("\xBA" + std::string(kRight - kLeft - 1, ' ') + "\xBA");
  }
  crt::GotoXY(kLeft, kBottom);
  crt::Write("\xC8" + std::string(kRight - kLeft - 1, '\xCD') + "\xBC");
}

void Demo() {
  crt::ClrScr();
  DrawBox();
  crt::GotoXY(kLeft + 2, kTop + 1);
  DosText("\x1b[1;33;44mOrvandiq console demo\x1b[0;37;44m  CP437: \x01 \x03 \xFE \xB0\xB1\xB2 \x82 \xE1 \x9C");
  crt::GotoXY(kLeft + 2, kTop + 2);
  crt::TextColor(15);
  crt::Write("Shift-F1 ends (code 1), Ctrl-E ends (code 0).");
  crt::Window(kLeft + 2, kTop + 4, kRight - 2, kBottom - 1);
  crt::TextColor(7);
  crt::ClrScr();
  for (int count = 1;; ++count) {
    const std::uint8_t key = crt::ReadKey();
    std::string line = "#";
    line += std::to_string(count);
    line += ": ";
    line += std::to_string(key);
    if (key == 0) {
      const std::uint8_t code = crt::ReadKey();
      line += ' ';
      line += std::to_string(code);
      crt::WriteLn(line);
      if (code == kShiftF1) platform::Halt(1);
      continue;
    }
    crt::WriteLn(line);
    if (key == kCtrlE) return;
    if (g_testExits && key == kCtrlA) std::abort();
    if (g_testExits && key == kCtrlX) std::exit(2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  for (const std::string& a : arguments) g_testExits = g_testExits || a == "--test-exits";
  platform::InstallProcessSignalHandlers();
  std::unique_ptr<platform::Machine> machine = platform::Machine::Real();
  std::string problem;
  std::unique_ptr<platform::EventSource> console =
      platform::AttachConsole(*machine, platform::ConsoleKind::kTerminal, problem);
  if (!console) {
    std::fprintf(stderr, "console_demo: %s\n", problem.c_str());
    return 2;
  }
  const int code = platform::RunProgram(*machine, Demo, arguments);
  console.reset();
  return code;
}
