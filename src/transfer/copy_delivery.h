// The last steps of a copy: putting the finished temporary file in place so that it survives a
// crash or a power cut, or getting rid of it. The source may go only after deliverCopy succeeded.
#pragma once

#include "platform/binary_stream.h"
#include "platform/files.h"

namespace ferrow {

// Makes the copy that `output` holds open on `temporary` durable and gives it the name
// `destination`: flush, fsync, close, a rename that replaces, and a sync of the directory. True
// when the whole packet is durable under its name. False with lastError() naming the cause; the
// temporary file is then gone and the destination as it was, except after a failed directory sync,
// when the rename has happened already: the complete copy is then in place, the source must still
// stay (a power cut could undo the rename), and both remain, a duplicate and never a loss.
bool deliverCopy(platform::BinaryStream& output, const platform::TemporaryName& temporary,
                 const char* destination);

// Closes `output` and deletes its temporary file, keeping lastError() as it was, so that the error
// line names what failed rather than the clean-up.
void discardCopy(platform::BinaryStream& output, const platform::TemporaryName& temporary);

}  // namespace ferrow
