// Turns bytes into CursorList operations and runs them on three lists at once, each beside its
// ListModel: a list of fixed-size elements, a string list with the default element operations,
// and a PickyStringList whose element operations refuse some elements. After every operation
// the list must hand out what the model predicts, copy what it predicts and nothing more, make
// the compare calls and element calls it predicts, keep every invariant, and hold the model's
// nodes in the model's order with the model's contents, cursor and flags.
//
// Allocation failures are injected through the fault switch without saying which calls
// allocate: an operation that meets one either does what the model says or is refused with the
// list exactly as it was. Lists grow to a few hundred elements.
//
// Any bytes are a program: the list fuzzer feeds it its inputs, and the model test replays the
// fuzzer's corpus, seeded random streams and programs it steers. The input is read as the
// fuzzer that grew the corpus read it: a few bytes that shape the three lists, then one
// operation after another, each an opcode byte followed by the bytes its arguments take,
// integers taken from the end of the input as libFuzzer's FuzzedDataProvider takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ferrow::list_testing {

// The operations, as an opcode names them: opcode / 3 % kOperationCount, on list opcode % 3.
enum ListOperation : unsigned {
  kSetOrder, kClear, kSeek, kNext, kPrev, kFetchAt, kStoreAt, kUnlinkCurrent, kRemoveCurrent,
  kFindFirst, kFindNext, kFindLast, kFindPrev, kInsertAfterNode, kInsertAfter,
  kInsertSortedNode, kInsertSorted, kSort, kUnlinkFront, kPopFront, kPushFrontNode, kPushFront,
  kPushBackNode, kPushBack, kPeekFront, kToArray, kToPointerArray,
  kReleaseNode,     // frees one of the caller's loose nodes
  kNewList,         // the list replaced by a new one from the two-argument constructor
  kArrayList,       // the fixed-size list replaced by one copied from an array
  kManyInsertions,  // up to 100 insertions of one kind
  kOperationCount
};

struct ProgramOptions {
  // Writes every step to standard error, so that a failing input shows what led to it.
  bool trace = false;
  // False: the fault switch is reset around each operation and armed as the input says. True:
  // the input's armings are read but not used; the switch is reset once at the start and then
  // left alone, with `failingAllocation` (0: none) the one allocation of the whole run that
  // fails, for sweeps that fail each allocation of a run in turn.
  bool wholeRun = false;
  unsigned failingAllocation = 0;
};

struct ProgramReport {
  std::string failure;           // empty when every list matched its model all through
  unsigned steps = 0;            // operations read and run
  unsigned allocations = 0;      // allocations the fault switch counted over the run
  unsigned refusedForMemory = 0;  // refusals the model did not predict, made for memory
  std::size_t longestList = 0;   // the most elements any list held
};

ProgramReport runListProgram(const std::uint8_t* data, std::size_t size,
                             const ProgramOptions& options = {});

// Where the bytes of a generated program come from: the interpreter asks for each as it reads
// it, saying whether it is an opcode, so that a test can steer the mix of operations.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint8_t next(bool opcode) = 0;
};

// Runs `steps` operations whose bytes `source` gives as they are read; `program` receives the
// bytes as runListProgram takes them, to run the same program again.
ProgramReport runGeneratedProgram(ByteSource& source, unsigned steps,
                                  std::vector<std::uint8_t>* program,
                                  const ProgramOptions& options = {});

}  // namespace ferrow::list_testing
