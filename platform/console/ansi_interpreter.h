// The ANSI console driver between DOS display output and the screen, as
// ANSI.SYS does it: escape sequences are taken out of the character stream and
// acted on; every other character goes to the BIOS teletype in the driver's
// own drawing colour.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

class ConsoleModel;

class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(ConsoleModel& screen) : screen_(screen) {}
  void Feed(std::uint8_t ch);
  // The drawing colour as a PC attribute.
  std::uint8_t Attr() const { return attr_; }

 private:
  enum class State { Text, Escape, Parameters };
  void Execute(std::uint8_t final);
  void EndParameter();
  void SelectGraphicRendition();
  // Works the attribute out from the rendition, once per change of it
  // rather than for every character drawn.
  void RecomputeAttr();
  int Param(int index, int fallback) const;

  ConsoleModel& screen_;
  State state_ = State::Text;
  std::array<int, 16> params_{};
  int paramCount_ = 0;
  int current_ = -1;  // digits of the parameter being read; -1 before any
  // Drawing colour, in ANSI terms.
  int foreground_ = 7;
  int background_ = 0;
  bool bold_ = false;
  bool blink_ = false;
  bool reverse_ = false;
  bool concealed_ = false;
  std::uint8_t attr_ = 0x07;  // the rendition above as an attribute: light grey on black
  int savedRow_ = 0;
  int savedColumn_ = 0;
};

}  // namespace platform
