// The text console: a colour attribute, a clear screen, and text written at the cursor, where a
// carriage return goes back to the left margin and a line feed moves down one line in the same
// column. Bytes are code page 437; the console renders them for its host.
#pragma once

#include <cstddef>

namespace platform {

class Console {
 public:
  virtual ~Console() = default;
  // Background colour in the high nibble, foreground in the low nibble (CGA order).
  virtual void setAttribute(unsigned char attribute) = 0;
  // Fills the screen in the current attribute and puts the cursor at the top left corner.
  virtual void clearScreen() = 0;
  virtual void write(const char* text, std::size_t length) = 0;
  // Writes a path or a name, data rather than the program's own text: no byte of it acts as a
  // control, so a file name can neither move the cursor nor start a line of its own. A console
  // that shows every byte as it is anyway may leave it to write().
  virtual void writeName(const char* text, std::size_t length) { write(text, length); }
  // Leaves the host console as it was found (colours reset); called once at exit.
  virtual void finish() = 0;
  // Hands everything held to the host at once: before the run waits for the disk, so that no line
  // written before the wait is held through it.
  virtual void handOn() {}
};

// The active console: the process's own (the terminal, else standard error) unless a test
// installed another.
Console& console();

// Installs `replacement` as the active console; null restores the process's own. Not owned.
void installConsole(Console* replacement);

// Hands on what the active console holds (Console::handOn), opening no console that was never
// used: before the run waits for the disk.
void consoleHandOn();

// Writes a NUL-terminated text to the active console.
void consoleWrite(const char* text);

// Writes a path or a name to the active console as data (Console::writeName).
void consoleWriteName(const char* text);

// Writes a formatted text to the active console, whole, however long. Only for the program's own
// text: names go through consoleWriteName.
void consolePrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform
