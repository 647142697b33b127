// Host interface: the drop file and the caller's port, the time limits per
// security level and the sysop's status line.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/number_text.h"
#include "base/text.h"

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
