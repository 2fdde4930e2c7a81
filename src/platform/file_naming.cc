/*
 * Compares two readings of a file's identity to tell whether a name still leads to the same file
 * and whether that file changed.
 */
#include "platform/file_naming.h"

namespace platform {
namespace {

bool sameTime(const HostTime& a, const HostTime& b) {
  return a.whole == b.whole && a.fraction == b.fraction;
}

}  // namespace

bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.index == b.index;
}

bool unchanged(const FileIdentity& then, const FileIdentity& now) {
  return sameFile(then, now) && then.size == now.size && sameTime(then.modified, now.modified) &&
         then.hasChangeTime == now.hasChangeTime && sameTime(then.changed, now.changed);
}

Naming namingOf(const FileIdentity& then, const FileIdentity* now) {
  if (now == nullptr) return Naming::gone;
  // Checked before size and times, so a replacement that matches in both still counts as another
  // file.
  if (!sameFile(then, *now)) return Naming::anotherFile;
  return unchanged(then, *now) ? Naming::theFileOpened : Naming::theFileChanged;
}

}  // namespace platform
