// Random sequences of CursorList operations, read from the fuzzer's input by the list
// interpreter (tests/list/list_interpreter.h), which runs three lists beside their models and
// judges every step. A list that differs from its model stops the run with the input that made
// it differ; the model test replays this fuzzer's corpus, so what it found stays found.
//
// With FERROW_FUZZ_TRACE set, every step is written to standard error: reproducing a failure
// with it shows the operations that led there.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/list/list_interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool tracing = std::getenv("FERROW_FUZZ_TRACE") != nullptr;
  ferrow::list_testing::ProgramOptions options;
  options.trace = tracing;
  const ferrow::list_testing::ProgramReport report =
      ferrow::list_testing::runListProgram(data, size, options);
  if (!report.failure.empty()) {
    std::fprintf(stderr, "cursor list fuzzer: %s\n", report.failure.c_str());
    std::abort();
  }
  return 0;
}
