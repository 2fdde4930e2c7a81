// A string list whose element operations can each be made to refuse every element that starts
// with a chosen byte, and which counts the calls, so that tests can steer every refusal path.
#pragma once

#include <cstdint>

#include "list/cursor_list.h"

namespace ferrow::list_testing {

class PickyStringList : public CursorList {
 public:
  explicit PickyStringList(std::uint16_t maxCount = 100) : CursorList(0, maxCount) {}
  using CursorList::makeNode;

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
  // Copies with the default string form directly: the base releaseElement copies through the
  // virtual fetchElement, which would count, and refuse, as a fetch of the list's own.
  int releaseElement(void* element, void* buffer) override {
    ++calls.release;
    if (startsWith(element, refuse.release)) return 0;
    if (buffer != nullptr) CursorList::fetchElement(element, buffer);
    return 1;
  }

 private:
  static bool startsWith(const void* text, char first) {
    return first != 0 && *static_cast<const char*>(text) == first;
  }
};

}  // namespace ferrow::list_testing
