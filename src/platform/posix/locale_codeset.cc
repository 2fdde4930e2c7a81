#include "platform/posix/locale_codeset.h"

#include "platform/dos_name.h"

namespace platform {
namespace {

bool isSet(const char* value) { return value != nullptr && value[0] != '\0'; }

// True when the codeset text from `begin` up to `end` is "utf8", ignoring case and dashes, as the
// C library does when it normalises a codeset name.
bool namesUtf8(const char* begin, const char* end) {
  const char* wanted = "utf8";
  for (const char* c = begin; c != end; ++c) {
    if (*c == '-') continue;
    if (*wanted == '\0' || lowerAscii(*c) != *wanted) return false;
    ++wanted;
  }
  return *wanted == '\0';
}

}  // namespace

bool localeIsUtf8(const char* lcAll, const char* lcCtype, const char* lang) {
  const char* name = isSet(lcAll) ? lcAll : isSet(lcCtype) ? lcCtype : isSet(lang) ? lang : "C";
  // language[_territory][.codeset][@modifier]
  const char* codeset = nullptr;
  const char* end = name;
  for (; *end != '\0' && *end != '@'; ++end) {
    if (*end == '.' && codeset == nullptr) codeset = end + 1;
  }
  return codeset != nullptr && namesUtf8(codeset, end);
}

}  // namespace platform
