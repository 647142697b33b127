// Host interface: the drop file and the caller's port, the time limits per
// security level, the sysop's status line, and the text conversions that the
// door's readers share.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/text.h"

// Spaces (code 32 only) removed from the front, then from the end.
std::string_view TrimSpaces(std::string_view text);
// A signed 32-bit number, decimal or "$" hexadecimal; false when the text is not one.
bool ParseNumber(std::string_view text, std::int32_t& value);
std::int32_t NumberOrZero(std::string_view text);

// --- drop file and port start-up ---
void ReadDropFile();
[[noreturn]] void ReportNoDropFile();
std::uint16_t PortOpenRate();
void StartSerialPort();

// --- time limits ---
void ReadTimeLimits();

// --- status line ---
void ShowStatusLine();
bool ColorDisplayPresent();
