/*
 * Writes the fixed texts to the shared console, setting the colour before anything is cleared or
 * printed; that colour stays in force, so the caller sets its own for what follows.
 */
#include "driver/screens.h"

#include "platform/console.h"
#include "platform/screen_texts.h"

namespace ferrow {

namespace texts = platform::texts;

void showBanner() {
  platform::console().setAttribute(kBannerAttribute);
  platform::console().clearScreen();
  platform::consolePrint(texts::kBannerFormat, texts::kProgramName, kVersionMajor, kVersionMinor,
                         kBetaLevel);
}

void showUsage() {
  platform::console().setAttribute(kUsageAttribute);
  platform::consoleWrite(texts::kUsageHeading);
  platform::consolePrint(texts::kUsageCommandFormat, texts::kProgramName);
  platform::consoleWrite(texts::kUsageExplanation);
}

}  // namespace ferrow
