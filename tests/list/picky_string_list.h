// A string list whose element operations are public, can each be made to refuse every element
// that starts with a chosen byte, and count their calls, so that tests and the list fuzzer can
// call them directly and steer every refusal path. What it does not refuse it hands to the
// default string operations, so those are what runs.
#pragma once

#include <cstdint>

#include "list/cursor_list.h"

namespace ferrow::list_testing {

class PickyStringList : public CursorList {
 public:
  explicit PickyStringList(std::uint16_t maxCount = 100) : CursorList(0, maxCount) {}

  // The first byte an operation refuses; 0 refuses nothing. makeNode looks at the data, the
  // others at the element in the list.
  struct Refusals {
    char make = 0;
    char store = 0;
    char fetch = 0;
    char release = 0;
  };
  Refusals refuse;

  // Calls of each operation, refused ones included.
  struct Calls {
    unsigned make = 0;
    unsigned store = 0;
    unsigned fetch = 0;
    unsigned release = 0;
  };
  Calls calls;

  ListNode* makeNode(const void* data) override {
    ++calls.make;
    if (startsWith(data, refuse.make)) return nullptr;
    return CursorList::makeNode(data);
  }
  int storeElement(void* element, const void* data) override {
    ++calls.store;
    if (startsWith(element, refuse.store)) return 0;
    return CursorList::storeElement(element, data);
  }
  int fetchElement(void* element, void* buffer) override {
    ++calls.fetch;
    if (startsWith(element, refuse.fetch)) return 0;
    return CursorList::fetchElement(element, buffer);
  }
  // The default release copies with the default fetch, never this one, so a release counts
  // no fetch.
  int releaseElement(void* element, void* buffer) override {
    ++calls.release;
    if (startsWith(element, refuse.release)) return 0;
    return CursorList::releaseElement(element, buffer);
  }

 private:
  static bool startsWith(const void* text, char first) {
    return first != 0 && *static_cast<const char*>(text) == first;
  }
};

}  // namespace ferrow::list_testing
