/*
 * Converts text both ways between the program's byte strings and the host's 16-bit units. Inbound,
 * toWidePath walks the bytes, has decodeSequence turn each non-ASCII sequence into a code point
 * and toUtf16 turn that into one or two units. Outbound, encodeProgramText joins surrogate pairs
 * and appendUtf8 writes the bytes; toProgramText adds only the recorded error. Both directions
 * refuse text that does not fit and leave the result empty rather than shortened.
 */
#include "platform/win32/host_text.h"

#include "platform/dos_error.h"

namespace platform {
namespace {

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Appends the UTF-8 form of `codePoint` at `out` (`room` bytes); false when it does not fit.
bool appendUtf8(char32_t codePoint, char*& out, std::size_t& room) {
  unsigned char bytes[4];
  std::size_t length = 0;
  if (codePoint < 0x80) {
    bytes[length++] = static_cast<unsigned char>(codePoint);
  } else if (codePoint < 0x800) {
    bytes[length++] = static_cast<unsigned char>(0xC0 | (codePoint >> 6));
    bytes[length++] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    bytes[length++] = static_cast<unsigned char>(0xE0 | (codePoint >> 12));
    bytes[length++] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[length++] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
  } else {
    bytes[length++] = static_cast<unsigned char>(0xF0 | (codePoint >> 18));
    bytes[length++] = static_cast<unsigned char>(0x80 | ((codePoint >> 12) & 0x3F));
    bytes[length++] = static_cast<unsigned char>(0x80 | ((codePoint >> 6) & 0x3F));
    bytes[length++] = static_cast<unsigned char>(0x80 | (codePoint & 0x3F));
  }
  // The bytes are built aside first, so a sequence that does not fit leaves `out` and `room`
  // untouched and no half character behind.
  if (length > room) return false;
  for (std::size_t i = 0; i < length; ++i) *out++ = static_cast<char>(bytes[i]);
  room -= length;
  return true;
}

}  // namespace

std::size_t decodeSequence(const unsigned char* text, std::size_t available, bool surrogates,
                           char32_t& codePoint) {
  const unsigned char lead = text[0];
  std::size_t length = 0;
  char32_t value = 0;
  char32_t least = 0;  // the smallest code point of that length: below it the form is overlong
  // C0 and C1 pass here although they can only start overlong forms: C1 BF gives 0x7F, which is
  // below `least` and refused further down.
  if (lead >= 0xC0 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  // Checked before the continuation bytes, so that the loop does not read past `available`.
  if (available < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (text[i] & 0x3F);
  }
  // The upper bound is needed because lead F4 reaches too far: F4 90 80 80 gives 0x110000.
  if (value < least || value > 0x10FFFF) return 0;
  if (!surrogates && (isHighSurrogate(value) || isLowSurrogate(value))) return 0;
  codePoint = value;
  return length;
}

std::size_t toUtf16(char32_t codePoint, wchar_t (&units)[2]) {
  if (codePoint < 0x10000) {
    units[0] = static_cast<wchar_t>(codePoint);
    return 1;
  }
  // U+1F600 leaves 0xF600 here: its upper bits 0x3D give D83D, its lower ten, 0x200, give DE00.
  const char32_t above = codePoint - 0x10000;
  units[0] = static_cast<wchar_t>(0xD800 + (above >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + (above & 0x3FF));
  return 2;
}

bool toWidePath(const char* path, WidePath& widePath) {
  widePath.text[0] = L'\0';
  if (path == nullptr) {
    setLastHostError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto* text = reinterpret_cast<const unsigned char*>(path);
  std::size_t available = 0;
  while (text[available] != 0) ++available;
  std::size_t used = 0;
  char32_t previous = 0;
  DWORD error = ERROR_SUCCESS;
  for (std::size_t i = 0; i < available && error == ERROR_SUCCESS;) {
    char32_t codePoint = text[i];
    std::size_t length = 1;
    if (codePoint >= 0x80) {
      length = decodeSequence(text + i, available - i, true, codePoint);
      // A pair of surrogates has its own four-byte form; two three-byte forms in a row would be a
      // second spelling of the same name.
      if (length == 0 || (isHighSurrogate(previous) && isLowSurrogate(codePoint))) {
        error = ERROR_NO_UNICODE_TRANSLATION;
        break;
      }
    }
    wchar_t units[2];
    const std::size_t count = toUtf16(codePoint, units);
    // `>=` keeps one unit for the terminator: with MAX_PATH at 260 a path holds at most 259 units,
    // and a pair is stored whole or not at all.
    if (used + count >= MAX_PATH) {
      error = ERROR_FILENAME_EXCED_RANGE;
      break;
    }
    for (std::size_t k = 0; k < count; ++k) widePath.text[used++] = units[k];
    previous = codePoint;
    i += length;
  }
  if (error != ERROR_SUCCESS) {
    // Units may be stored already; without this a failed call would leave a prefix that could name
    // another file.
    widePath.text[0] = L'\0';
    setLastHostError(static_cast<int>(error));
    return false;
  }
  widePath.text[used] = L'\0';
  return true;
}

bool encodeProgramText(const wchar_t* hostText, char* buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return false;
  char* out = buffer;
  std::size_t room = size - 1;  // the terminator's byte kept back
  // A null `hostText` skips the loop and succeeds with an empty string.
  for (std::size_t i = 0; hostText != nullptr && hostText[i] != L'\0'; ++i) {
    char32_t codePoint = static_cast<char16_t>(hostText[i]);
    // Looking one unit ahead stays inside the text: the current unit is not the terminator, so the
    // next is at worst the terminator, which is no low surrogate.
    if (isHighSurrogate(codePoint) && isLowSurrogate(static_cast<char16_t>(hostText[i + 1]))) {
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) +
                  (static_cast<char16_t>(hostText[i + 1]) - 0xDC00);
      ++i;
    }
    if (!appendUtf8(codePoint, out, room)) {
      buffer[0] = '\0';
      return false;
    }
  }
  *out = '\0';
  return true;
}

bool toProgramText(const wchar_t* hostText, char* buffer, std::size_t size) {
  if (encodeProgramText(hostText, buffer, size)) return true;
  setLastHostError(ERROR_FILENAME_EXCED_RANGE);
  return false;
}

}  // namespace platform
