// The hidden names copies grow under: "." + the destination's name + "." + six random letters and
// digits, such as ".00AB0001.PKT.k3Xz9a".
#pragma once

#include <string>

namespace platform {

// Draws a new hidden name for a copy that is to become `name`. False with lastError() set when the
// host gives no random bytes.
bool temporaryNameFor(const std::string& name, std::string& temporary);

// Drops the random bytes drawn ahead, so that the next name asks the host again (tests that fail
// the host's random bytes call it through forgetCachedDirectories()).
void forgetDrawnRandom();

}  // namespace platform
