/*
 * Keeps one process-wide source of random bytes; while it is null, drawing leaves `random`
 * unfilled and returns false.
 */
#include "platform/temporary_suffix.h"

namespace platform {
namespace {

TemporaryRandomSource randomSource = nullptr;

}  // namespace

void setTemporaryRandomSource(TemporaryRandomSource source) { randomSource = source; }

bool drawTemporaryRandom(unsigned char (&random)[kTemporarySuffixLength]) {
  if (randomSource == nullptr) return false;
  randomSource(random);
  return true;
}

}  // namespace platform
