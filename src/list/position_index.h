// The positions of a CursorList's nodes, kept in blocks of node pointers, so that the node at a
// position is found by a binary search over the blocks instead of a walk along the links.
//
// A list of up to kWalkingLimit nodes has no index and walks. Beyond that the index holds
// `capacity` positions in one block of storage, and any mix of insertions and removals up to
// that many never needs more memory; growing past it is the only allocation, and it happens
// before the insertion that needs it, so that an exhausted heap refuses the insertion with the
// list unchanged. Removal never allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "list/list_node.h"

namespace ferrow {

class PositionIndex {
 public:
  // Up to this many nodes a walk from the nearest of the head, the cursor and the tail takes a
  // few dozen steps at most, which measures no slower than a search of the blocks; such lists
  // allocate nothing for an index.
  static constexpr std::uint32_t kWalkingLimit = 64;

  PositionIndex() = default;
  ~PositionIndex() { release(); }
  PositionIndex(const PositionIndex&) = delete;
  PositionIndex& operator=(const PositionIndex&) = delete;

  // Whether the index holds the list's positions; without it the list walks.
  bool built() const { return entries_ != nullptr; }
  // Positions held without growing: kWalkingLimit while not built.
  std::uint32_t capacity() const { return capacity_; }

  // Builds the index anew with twice the capacity, from the `count` nodes starting at `head`.
  // False, with the index as it was, when memory is exhausted.
  bool grow(ListNode* head, std::uint32_t count);
  // Frees the storage; the capacity is kWalkingLimit again.
  void release();
  // Forgets every position but keeps the storage and the capacity.
  void clear();
  void swap(PositionIndex& other);

  // The rest needs a built index; insert and remove do nothing on one that is not.
  // The node at `position` (1-based, at most the number held).
  ListNode* at(std::uint32_t position) const;
  // Makes `node` the one at `position` (1 to one past the last), moving later ones up; the index
  // must hold fewer than its capacity.
  void insert(std::uint32_t position, ListNode* node);
  // Forgets the node at `position`, moving later ones down.
  void remove(std::uint32_t position);

  // Null when the index agrees with the `count` nodes starting at `head`, else a text naming
  // the first thing that does not. For CursorList::brokenInvariant.
  const char* disagreement(const ListNode* head, std::uint32_t count) const;

 private:
  // The entry (block in position order) whose range holds the 0-based position `offset`, the
  // last one for an offset one past the last node.
  std::uint32_t entryHolding(std::uint32_t offset) const;
  // Widened before the product: slot times block size can pass 32 bits in a large list.
  ListNode** blockOf(std::uint32_t entry) const {
    return entries_ + static_cast<std::size_t>(slots_[entry]) * blockSize_;
  }
  // Gives the upper half of full entry `entry` to a new entry after it.
  void split(std::uint32_t entry);
  // Restores the least fill of `entry` after a removal, from or into a neighbour.
  void refill(std::uint32_t entry);
  // Lists every slot as unused, in slot order, before the directory is laid out afresh.
  void numberSlots();
  // Opens an empty directory entry at `entry`, later ones moving up, with the first unused slot.
  void openEntry(std::uint32_t entry);
  // Closes the directory entry at `entry`, later ones moving down; its slot becomes unused.
  void closeEntry(std::uint32_t entry);

  // One allocation, laid out as: node pointers in `slotCount_` slots of `blockSize_`, then per
  // directory entry the 0-based position of its first node, its node count and its slot. The
  // directory runs in position order; slots_ past `entryCount_` are the unused slots.
  ListNode** entries_ = nullptr;
  std::uint32_t* starts_ = nullptr;
  std::uint16_t* sizes_ = nullptr;
  std::uint16_t* slots_ = nullptr;
  std::uint32_t capacity_ = kWalkingLimit;
  std::uint32_t blockSize_ = 0;
  std::uint32_t slotCount_ = 0;
  std::uint32_t entryCount_ = 0;
  std::uint32_t held_ = 0;
};

}  // namespace ferrow
