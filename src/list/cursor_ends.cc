// The list as a double-ended queue, built from an array and copied out whole.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "list/cursor_list.h"
#include "platform/heap.h"

namespace ferrow {
namespace {

// An array list holds as many elements as a count can name.
constexpr std::uint16_t kArrayListMaxCount = 65535;

// An element size the two-argument constructor turns down, leaving every field cleared.
constexpr std::uint16_t kUnusableElementSize = 65535;

bool describesAnArray(std::uint16_t elementSize, std::uint16_t elementCount,
                      const void* elements) {
  return elementSize != 0 && elementSize <= CursorList::kMaxElementSize && elementCount != 0 &&
         elements != nullptr;
}

// A pointer array's entries count two bytes each against the snapshot ceiling, so that the
// element limit is the same on every host; the block itself holds the host's real pointers.
constexpr std::uint32_t kPointerEntryReckoning = 2;

}  // namespace

CursorList::CursorList(std::uint16_t elementSize, std::uint16_t elementCount,
                       const void* elements)
    : CursorList(describesAnArray(elementSize, elementCount, elements) ? elementSize
                                                                       : kUnusableElementSize,
                 kArrayListMaxCount) {
  if (maxCount_ == 0) return;
  sorted_ = 0;
  const auto* source = static_cast<const unsigned char*>(elements);
  for (std::uint16_t i = 0; i < elementCount; ++i) {
    // An exhausted heap ends the copying; what came before stays.
    if (pushBack(source + std::size_t{i} * elementSize_) == nullptr) return;
  }
}

void* CursorList::linkAtFront(ListNode* node) {
  linkBetween(node, nullptr, head_, 1);
  // Every position rose by one, so the cursor stays on its node.
  if (cursorIndex_ != 0) ++cursorIndex_;
  sorted_ = 0;
  return elementOf(node);
}

void* CursorList::linkAtBack(ListNode* node) {
  linkBetween(node, tail_, nullptr, static_cast<std::uint16_t>(count_ + 1));
  sorted_ = 0;
  return elementOf(node);
}

void* CursorList::pushFrontNode(ListNode* node) {
  return takesNode(node) ? linkAtFront(node) : nullptr;
}

void* CursorList::pushFront(const void* data) {
  ListNode* node = nodeToInsert(data);
  return node != nullptr ? linkAtFront(node) : nullptr;
}

void* CursorList::pushBackNode(ListNode* node) {
  return takesNode(node) ? linkAtBack(node) : nullptr;
}

void* CursorList::pushBack(const void* data) {
  ListNode* node = nodeToInsert(data);
  return node != nullptr ? linkAtBack(node) : nullptr;
}

void* CursorList::peekFront(void* buffer) {
  if (head_ == nullptr) return nullptr;
  void* element = elementOf(head_);
  if (buffer != nullptr && !copyOut(element, buffer)) return nullptr;
  return element;
}

void* CursorList::toArray() const {
  // At most 65535 × 65514, which 32 bits hold.
  const std::uint32_t bytes = std::uint32_t{count_} * elementSize_;
  if (bytes == 0 || bytes > kMaxSnapshotBytes) return nullptr;
  auto* block = static_cast<unsigned char*>(platform::allocate(bytes));
  if (block == nullptr) return nullptr;
  unsigned char* to = block;
  for (const ListNode* node = head_; node != nullptr; node = node->nextLink) {
    std::memcpy(to, node->payload, elementSize_);
    to += elementSize_;
  }
  return block;
}

void** CursorList::toPointerArray() const {
  const std::uint32_t reckonedBytes = kPointerEntryReckoning * (std::uint32_t{count_} + 1);
  if (reckonedBytes > kMaxSnapshotBytes) return nullptr;
  const std::size_t entries = std::size_t{count_} + 1;
  auto* array = static_cast<void**>(platform::allocate(entries * sizeof(void*)));
  if (array == nullptr) return nullptr;
  std::size_t i = 0;
  for (ListNode* node = head_; node != nullptr; node = node->nextLink) array[i++] = elementOf(node);
  array[i] = nullptr;
  return array;
}

}  // namespace ferrow
