/*
 * Maps a 1-based list position to its node by a binary search over a directory of blocks, then a
 * direct lookup inside the block. Insertions and removals shift pointers within a block and
 * renumber the directory entries after it; a full block splits in two, and one that falls below
 * half full merges with a neighbour or borrows a node from it. Node pointers stay in their slot
 * while directory entries move, so slots_ ties the two together. Before grow first succeeds there
 * is no directory, and insert, remove and clear return at once.
 */
#include "list/position_index.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/heap.h"

namespace ferrow {
namespace {

// The bytes of one slot of a block, which holds a pointer to a node.
// NOLINTNEXTLINE(bugprone-sizeof-expression): the size of the pointer is meant, not of the node
constexpr std::size_t kSlotBytes = sizeof(ListNode*);

// Blocks of about the square root of the capacity keep both halves of the work small: moving
// pointers within one block, and renumbering the blocks after it.
std::uint32_t blockSizeFor(std::uint32_t capacity) {
  // Rounds up twice, to a power of two and then to half its exponent: a capacity of 128 is 2^7 and
  // gives blocks of 2^4 = 16, and 256 is 2^8 and gives 16 too.
  std::uint32_t log2 = 0;
  while ((std::uint32_t{1} << log2) < capacity) ++log2;
  return std::uint32_t{1} << ((log2 + 1) / 2);
}

// Every entry holds at least half a block while there are two or more, so `capacity` positions
// never fill more than this many slots, however they were inserted and removed.
std::uint32_t slotCountFor(std::uint32_t capacity, std::uint32_t blockSize) {
  // A capacity of 128 in blocks of 16 gives 16 slots, enough even when every block holds only 8
  // nodes.
  return std::max<std::uint32_t>(1, 2 * capacity / blockSize);
}

std::size_t storageBytes(std::uint32_t slotCount, std::uint32_t blockSize) {
  // Pointers come first, then 32-bit and 16-bit values, so each array starts aligned without
  // padding. grow() must carve the storage in this same order.
  return std::size_t{slotCount} * blockSize * kSlotBytes +
         std::size_t{slotCount} * (sizeof(std::uint32_t) + 2 * sizeof(std::uint16_t));
}

}  // namespace

bool PositionIndex::grow(ListNode* head, std::uint32_t count) {
  const std::uint32_t capacity = 2 * capacity_;
  const std::uint32_t blockSize = blockSizeFor(capacity);
  const std::uint32_t slotCount = slotCountFor(capacity, blockSize);
  void* storage = platform::allocate(storageBytes(slotCount, blockSize));
  if (storage == nullptr) return false;
  // The old storage goes only once the new one exists, which keeps a failed grow harmless. This
  // also resets capacity_, so the doubling has to be computed before it.
  release();

  entries_ = static_cast<ListNode**>(storage);
  starts_ = reinterpret_cast<std::uint32_t*>(entries_ + std::size_t{slotCount} * blockSize);
  sizes_ = reinterpret_cast<std::uint16_t*>(starts_ + slotCount);
  slots_ = sizes_ + slotCount;
  capacity_ = capacity;
  blockSize_ = blockSize;
  slotCount_ = slotCount;
  held_ = count;
  // The filling below reaches blocks through slots_, so the slots must be numbered first; entry n
  // then starts out in slot n.
  numberSlots();

  // Blocks three quarters full leave room for insertions before the first split, but never
  // less than half full, which the capacity rests on.
  entryCount_ = 1;
  if (count > blockSize) {
    const std::uint32_t fill = blockSize - blockSize / 4;
    entryCount_ = (count + fill - 1) / fill;
    if (count / entryCount_ < blockSize / 2) entryCount_ = count / (blockSize / 2);
  }
  ListNode* node = head;
  std::uint32_t start = 0;
  for (std::uint32_t entry = 0; entry < entryCount_; ++entry) {
    // The remainder is spread one node each over the first entries: 64 nodes in blocks of 16 give
    // a fill of 12, hence 6 entries of 11, 11, 11, 11, 10 and 10.
    const std::uint32_t size = count / entryCount_ + (entry < count % entryCount_ ? 1 : 0);
    starts_[entry] = start;
    sizes_[entry] = static_cast<std::uint16_t>(size);
    ListNode** block = blockOf(entry);
    for (std::uint32_t i = 0; i < size; ++i, node = node->nextLink) block[i] = node;
    start += size;
  }
  return true;
}

void PositionIndex::release() {
  // One call frees all four arrays, since the other three pointers point into the same allocation.
  platform::release(entries_);
  entries_ = nullptr;
  starts_ = nullptr;
  sizes_ = nullptr;
  slots_ = nullptr;
  capacity_ = kWalkingLimit;
  blockSize_ = 0;
  slotCount_ = 0;
  entryCount_ = 0;
  held_ = 0;
}

void PositionIndex::clear() {
  if (!built()) return;
  numberSlots();
  // One empty entry starting at 0 must remain, so that entryHolding() finds a place for the next
  // insertion.
  entryCount_ = 1;
  starts_[0] = 0;
  sizes_[0] = 0;
  held_ = 0;
}

void PositionIndex::swap(PositionIndex& other) {
  std::swap(entries_, other.entries_);
  std::swap(starts_, other.starts_);
  std::swap(sizes_, other.sizes_);
  std::swap(slots_, other.slots_);
  std::swap(capacity_, other.capacity_);
  std::swap(blockSize_, other.blockSize_);
  std::swap(slotCount_, other.slotCount_);
  std::swap(entryCount_, other.entryCount_);
  std::swap(held_, other.held_);
}

void PositionIndex::numberSlots() {
  for (std::uint32_t slot = 0; slot < slotCount_; ++slot) {
    slots_[slot] = static_cast<std::uint16_t>(slot);
  }
}

std::uint32_t PositionIndex::entryHolding(std::uint32_t offset) const {
  // The last entry that starts at or before the offset; entries are empty only when alone.
  const std::uint32_t* after = std::upper_bound(starts_, starts_ + entryCount_, offset);
  // starts_[0] is 0, so the search passes at least one entry and the subtraction cannot wrap. With
  // starts 0, 11 and 22, offset 10 gives entry 0 and offset 11 gives entry 1.
  return static_cast<std::uint32_t>(after - starts_) - 1;
}

ListNode* PositionIndex::at(std::uint32_t position) const {
  const std::uint32_t offset = position - 1;
  const std::uint32_t entry = entryHolding(offset);
  return blockOf(entry)[offset - starts_[entry]];
}

void PositionIndex::openEntry(std::uint32_t entry) {
  // Read before the move below overwrites it: with slots 0, 1, 2 in use and 3 unused, opening
  // entry 1 gives 0, 3, 1, 2. The new entry's start and size are left for the caller to set.
  const std::uint16_t slot = slots_[entryCount_];
  const std::uint32_t moved = entryCount_ - entry;
  std::memmove(starts_ + entry + 1, starts_ + entry, moved * sizeof starts_[0]);
  std::memmove(sizes_ + entry + 1, sizes_ + entry, moved * sizeof sizes_[0]);
  std::memmove(slots_ + entry + 1, slots_ + entry, moved * sizeof slots_[0]);
  slots_[entry] = slot;
  ++entryCount_;
}

void PositionIndex::closeEntry(std::uint32_t entry) {
  const std::uint16_t slot = slots_[entry];
  const std::uint32_t moved = entryCount_ - entry - 1;
  std::memmove(starts_ + entry, starts_ + entry + 1, moved * sizeof starts_[0]);
  std::memmove(sizes_ + entry, sizes_ + entry + 1, moved * sizeof sizes_[0]);
  std::memmove(slots_ + entry, slots_ + entry + 1, moved * sizeof slots_[0]);
  --entryCount_;
  // The freed slot becomes the first unused one, so the next openEntry() takes it.
  slots_[entryCount_] = slot;
}

void PositionIndex::split(std::uint32_t entry) {
  const std::uint32_t kept = blockSize_ / 2;
  // An unused slot must exist here. One full block and others at least half full hold (entryCount_
  // + 1) half blocks, which is below the capacity only while entries are fewer than slots.
  openEntry(entry + 1);
  starts_[entry + 1] = starts_[entry] + kept;
  sizes_[entry + 1] = static_cast<std::uint16_t>(blockSize_ - kept);
  std::memcpy(blockOf(entry + 1), blockOf(entry) + kept, (blockSize_ - kept) * kSlotBytes);
  sizes_[entry] = static_cast<std::uint16_t>(kept);
}

void PositionIndex::insert(std::uint32_t position, ListNode* node) {
  if (!built()) return;
  const std::uint32_t offset = position - 1;
  std::uint32_t entry = entryHolding(offset);
  if (sizes_[entry] == blockSize_) {
    split(entry);
    // An offset just past the lower half stays there as an append: after splitting 16 nodes, 8
    // goes to the end of the lower block and 9 to index 1 of the upper one.
    if (offset - starts_[entry] > sizes_[entry]) ++entry;
  }
  ListNode** block = blockOf(entry);
  const std::uint32_t at = offset - starts_[entry];
  std::memmove(block + at + 1, block + at, (sizes_[entry] - at) * kSlotBytes);
  block[at] = node;
  ++sizes_[entry];
  for (std::uint32_t later = entry + 1; later < entryCount_; ++later) ++starts_[later];
  ++held_;
}

void PositionIndex::remove(std::uint32_t position) {
  if (!built()) return;
  const std::uint32_t offset = position - 1;
  const std::uint32_t entry = entryHolding(offset);
  ListNode** block = blockOf(entry);
  const std::uint32_t at = offset - starts_[entry];
  std::memmove(block + at, block + at + 1, (sizes_[entry] - at - 1) * kSlotBytes);
  --sizes_[entry];
  for (std::uint32_t later = entry + 1; later < entryCount_; ++later) --starts_[later];
  --held_;
  // Comes last because it relies on sizes and starts that already reflect the removal.
  refill(entry);
}

void PositionIndex::refill(std::uint32_t entry) {
  if (entryCount_ == 1 || sizes_[entry] >= blockSize_ / 2) return;
  // The last entry has no right neighbour and pairs with the one before it.
  const std::uint32_t left = entry + 1 < entryCount_ ? entry : entry - 1;
  const std::uint32_t right = left + 1;
  ListNode** leftBlock = blockOf(left);
  ListNode** rightBlock = blockOf(right);
  // With blocks of 16, an entry down to 7 merges with a neighbour of up to 9; from 10 on, the
  // neighbour gives up one node instead.
  if (sizes_[left] + sizes_[right] <= blockSize_) {
    std::memcpy(leftBlock + sizes_[left], rightBlock, sizes_[right] * kSlotBytes);
    sizes_[left] = static_cast<std::uint16_t>(sizes_[left] + sizes_[right]);
    // Merged nodes keep their positions, so no later start changes.
    closeEntry(right);
    return;
  }
  // The neighbour holds more than half a block plus one, so it can spare its nearest node.
  if (entry == left) {
    leftBlock[sizes_[left]++] = rightBlock[0];
    std::memmove(rightBlock, rightBlock + 1, (sizes_[right] - 1) * kSlotBytes);
    --sizes_[right];
    // The right block's first node now belongs to the left one, so its range begins one position
    // later.
    ++starts_[right];
  } else {
    // Shifting up first frees index 0 for the left block's last node.
    std::memmove(rightBlock + 1, rightBlock, sizes_[right] * kSlotBytes);
    rightBlock[0] = leftBlock[--sizes_[left]];
    ++sizes_[right];
    --starts_[right];
  }
}

const char* PositionIndex::disagreement(const ListNode* head, std::uint32_t count) const {
  if (!built()) {
    if (capacity_ != kWalkingLimit || count > capacity_) return "an unbuilt index is outgrown";
    return nullptr;
  }
  if (held_ != count) return "the index holds another number of positions than count";
  if (count > capacity_) return "the index holds more positions than its capacity";
  if (entryCount_ == 0 || entryCount_ > slotCount_) return "the index has no or too many blocks";
  if (starts_[0] != 0) return "the index's first block does not start at position 1";
  const ListNode* node = head;
  std::uint32_t position = 0;
  for (std::uint32_t entry = 0; entry < entryCount_; ++entry) {
    // Slot and size are checked before the block is read, so a damaged directory is reported
    // without reading outside the storage.
    if (slots_[entry] >= slotCount_) return "an index block lies outside the storage";
    if (starts_[entry] != position) return "an index block does not start after the one before";
    if (sizes_[entry] > blockSize_) return "an index block holds more than a block";
    if (entryCount_ > 1 && sizes_[entry] < blockSize_ / 2) {
      return "an index block is less than half full beside others";
    }
    const ListNode* const* block = blockOf(entry);
    for (std::uint32_t i = 0; i < sizes_[entry]; ++i, ++position, node = node->nextLink) {
      if (position >= count || node == nullptr) return "the index holds more nodes than the links";
      if (block[i] != node) return "the index and the links disagree on a position's node";
    }
  }
  // The loop returns before position can pass count, so a difference here means too few.
  if (position != count) return "the index holds fewer nodes than the links";
  return nullptr;
}

}  // namespace ferrow
