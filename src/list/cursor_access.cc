// Work at the cursor: stepping back, reading and overwriting by position, and taking out the node
// under the cursor.
#include <cstdint>
#include <cstring>

#include "list/cursor_list.h"
#include "platform/heap.h"

namespace ferrow {

void* CursorList::prev(void* buffer) {
  ListNode* const previous = cursor_;
  const std::uint16_t previousIndex = cursorIndex_;
  if (cursor_ != nullptr) {
    cursor_ = cursor_->prevLink;
    --cursorIndex_;
  } else {
    cursor_ = tail_;
    cursorIndex_ = count_;
  }
  // Stepping back from the head has taken cursorIndex to 0, as has an empty list's count.
  if (cursor_ == nullptr) return nullptr;
  void* element = elementOf(cursor_);
  if (buffer != nullptr && !copyOut(element, buffer)) {
    cursor_ = previous;
    cursorIndex_ = previousIndex;
    return nullptr;
  }
  return element;
}

int CursorList::fetchAt(void* buffer, std::uint16_t position) {
  if (buffer == nullptr || position > count_ || (position == 0 && cursor_ == nullptr)) return 0;
  const std::uint16_t previousIndex = cursorIndex_;
  if (position != 0) seek(position);
  if (!copyOut(elementOf(cursor_), buffer)) {
    seek(previousIndex);
    return 0;
  }
  return 1;
}

int CursorList::storeAt(const void* data, std::uint16_t position) {
  if (data == nullptr || position > count_ || (position == 0 && cursor_ == nullptr)) return 0;
  const std::uint16_t previousIndex = cursorIndex_;
  if (position != 0) seek(position);
  void* element = elementOf(cursor_);
  if (elementSize_ != 0) {
    std::memcpy(element, data, elementSize_);
  } else if (storeElement(element, data) == 0) {
    seek(previousIndex);
    return 0;
  }
  // Whatever was stored, the order is no longer known.
  sorted_ = 0;
  return 1;
}

ListNode* CursorList::detachCursor() {
  ListNode* node = cursor_;
  unlinkNode(node, cursorIndex_);
  // Stepping back keeps a forward walk going: its next step reaches the node that followed.
  cursor_ = node->prevLink;
  --cursorIndex_;
  return node;
}

ListNode* CursorList::unlinkCurrent() {
  if (cursor_ == nullptr) return nullptr;
  return handedOver(detachCursor());
}

int CursorList::removeCurrent(void* buffer) {
  if (cursor_ == nullptr || !giveUpElement(cursor_, buffer)) return 0;
  platform::release(detachCursor());
  return 1;
}

}  // namespace ferrow
