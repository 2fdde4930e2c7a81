// Refusals that root never meets (a directory it may not write or read) are tried as an ordinary
// user, in a child process, since a test run as root cannot take its privileges back.
#pragma once

#include <functional>
#include <string>

namespace ferrow::testing {

// The user and group the child becomes: "nobody" on Debian.
constexpr unsigned kUnprivilegedId = 65534;

// Runs `body` in a child process as kUnprivilegedId, with the directories it holds forgotten as a
// new process would have them. Returns true when the body returned true; false when it did not, or
// when the child could not become that user, which `couldNotSwitch` then says (for a visible skip).
bool runAsUnprivilegedUser(const std::function<bool()>& body, bool& couldNotSwitch);

// Empty when a file that kUnprivilegedId creates in a directory below `parent` is its own, as the
// copy's own setting of its mode needs; otherwise why not, for a skip message. A network share
// served by one remote user (sshfs as root) makes every new file that user's.
std::string whyUnprivilegedFilesAreNotItsOwn(const std::string& parent);

}  // namespace ferrow::testing
