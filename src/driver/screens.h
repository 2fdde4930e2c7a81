// The two fixed screens: the banner at the top of every run, and the usage screen.
#pragma once

// kVersionMajor, kVersionMinor and kBetaLevel, generated from the project version.
#include "ferrow_version.h"

namespace ferrow {

// Text attributes: background in the high nibble, foreground in the low one.
constexpr unsigned char kBannerAttribute = 0x0B;  // light cyan on black
constexpr unsigned char kRunAttribute = 0x03;     // cyan on black
constexpr unsigned char kUsageAttribute = 0x07;   // light grey on black

// Clears the screen in the banner's colour and prints the banner's two lines.
void showBanner();

// Prints the usage screen in its colour below the banner. The run then ends with kExitUsage.
void showUsage();

}  // namespace ferrow
