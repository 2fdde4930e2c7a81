#include "driver/screens.h"

#include "platform/console.h"

namespace ferrow {

void showBanner() {
  platform::console().setAttribute(kBannerAttribute);
  platform::console().clearScreen();
  // 0xE1 is the code page 437 beta sign. Both lines in one piece: one write on a terminal.
  platform::consolePrint("%s v.%u.%02u.\xE1%1X\r\nPacket mover for pointgate systems\r\n",
                         kProgramName, kVersionMajor, kVersionMinor, kBetaLevel);
}

void showUsage() {
  platform::console().setAttribute(kUsageAttribute);
  platform::consoleWrite("Usage:\r\n\n");
  platform::consolePrint("   %s <output_path> <archive_name> <xyz.PKT zyx.PKT ...>\r\n\n",
                         kProgramName);
  platform::consoleWrite(
      "Where:\r\n\n"
      "   <output_path>  = The path that the packets should be\r\n"
      "                    moved TO.\r\n"
      "   <archive_name> = Should be inserted here by your tosser.\r\n"
      "                    This field is IGNORED!\r\n"
      "   <xyz.PKT ...>  = The names of the packet files to move.\r\n\n"
      "NOTE: Use in place of an archiver in your tosser, for the pointgate\r\n"
      "      systems. This way, your tosser will think it's building an\r\n"
      "      outbound archive, when in reality, it will just be moving the\r\n"
      "      raw packets to a place where Vortane can process them\r\n"
      "      locally.\r\n\n");
}

}  // namespace ferrow
