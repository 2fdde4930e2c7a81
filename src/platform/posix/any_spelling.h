// "Exists" on a POSIX host as DOS means it: an entry exists when one equal to the name with the
// letters a to z folded does, whatever its spelling on the disk, so that a rename or a copy's
// publication never makes a second spelling of a name.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <string>

#include "platform/posix/held_directory.h"

namespace platform {

// How often a lookup's name is asked for in its directory. A copy asks twice, before it starts and
// afresh before its publication: asked for each spelling both times, the second is answered from
// the kernel's memory of the absent names, which costs less than reading the directory twice.
enum class SpellingLookup {
  once,        // a rename within one file system, or a lookup alone
  askedAgain,  // a copy's, before it starts or before its publication
};

// Whether an entry equal to `name` with a to z folded exists in `directory`, under any spelling:
// by asking for each spelling of a short name, or from the directory's names. False with
// lastError() set when the directory cannot be asked.
bool existsUnderAnySpelling(HeldDirectory& directory, const std::string& name, bool& exists,
                            SpellingLookup lookup = SpellingLookup::once);

}  // namespace platform
