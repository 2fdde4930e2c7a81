// The records behind a host's tokens (host::Token): what a stream opened, kept by the host until
// the token is released. A released token's slot is given to the next record, so a run that holds
// two at a time keeps two slots. No call throws.
#pragma once

#include "platform_internal.h"  // on the include path of the platform and its tests only

#include <cstddef>
#include <utility>
#include <vector>

#include "platform/heap.h"

namespace platform {

template <typename Record>
class TokenTable {
 public:
  // A new token for `record`; -1, with `record` dropped, when there is no memory for it.
  int add(Record&& record) noexcept {
    std::size_t slot = 0;
    while (slot < slots_.size() && slots_[slot].used) ++slot;
    if (!tryToGrow([&] {
          if (slot == slots_.size()) slots_.emplace_back();
          slots_[slot].record = std::move(record);
        })) {
      if (slot < slots_.size()) slots_[slot] = Slot{};
      return -1;
    }
    slots_[slot].used = true;
    return static_cast<int>(slot);
  }

  // The record behind `token`; null for -1, a released token or one never given.
  Record* find(int token) {
    if (token < 0 || static_cast<std::size_t>(token) >= slots_.size()) return nullptr;
    Slot& slot = slots_[static_cast<std::size_t>(token)];
    return slot.used ? &slot.record : nullptr;
  }

  void release(int token) {
    if (find(token) != nullptr) slots_[static_cast<std::size_t>(token)] = Slot{};
  }

 private:
  struct Slot {
    bool used = false;
    Record record{};
  };
  std::vector<Slot> slots_;
};

}  // namespace platform
