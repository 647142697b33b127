// The text console as the door's runtime offers it: output window, cursor,
// colours, window-aware writing, the keyboard and a delay in milliseconds.
// Coordinates are 1-based and count within the current window.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::crt {

void Window(int x1, int y1, int x2, int y2);
void GotoXY(int x, int y);
int WhereX();
int WhereY();
int WindowBottom();  // the window's last row, counted on the whole screen

std::uint8_t TextAttr();
void SetTextAttr(std::uint8_t attr);
void TextColor(std::uint8_t color);  // 0-15, plus 128 for blink
void TextBackground(std::uint8_t color);
void HighVideo();
void LowVideo();
void NormVideo();  // back to the attribute in force when the program started

void ClrScr();  // clears the window in the current attribute
void ClrEol();
void Write(std::string_view text);
void WriteLn(std::string_view text = {});

// True while a key (or the code of an extended key whose 0 was read) waits.
bool KeyPressed();
// One byte from the keyboard; an extended key gives 0, then its code.
// Waits for a key when none is waiting.
std::uint8_t ReadKey();

void Delay(unsigned milliseconds);

void SetCheckBreak(bool on);
bool CheckBreak();

// Display adapter detection: the adapter kind and mode, each -2 when no
// graphics adapter was found (a console without colour).
void DetectGraph(std::int16_t& driver, std::int16_t& mode);

}  // namespace platform::crt
