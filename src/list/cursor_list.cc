#include "list/cursor_list.h"

#include <cstdint>
#include <cstring>

#include "platform/heap.h"

namespace ferrow {
namespace {

// A sort's temporary list must take every node of a full list.
constexpr std::uint16_t kLargestCount = 65535;

// Bytes of a node whose element area holds `elementBytes`; the declared byte is included in
// sizeof(ListNode), so the area has one byte to spare.
std::size_t nodeBytesFor(std::size_t elementBytes) { return sizeof(ListNode) + elementBytes; }

}  // namespace

CursorList::CursorList(std::uint16_t elementSize, std::uint16_t maxCount) {
  // An oversized element leaves every field cleared: maxCount 0 refuses every insertion.
  if (elementSize > kMaxElementSize) return;
  maxCount_ = maxCount;
  elementSize_ = elementSize;
  nodeSize_ = elementSize == 0 ? 0 : nodeBytesFor(elementSize);
  sorted_ = 1;
}

// While the base destructor runs, the virtual calls in clear reach the default element
// operations, which never refuse, so every node is freed.
CursorList::~CursorList() { clear(); }

ListNode* CursorList::nodeOf(void* element) {
  return reinterpret_cast<ListNode*>(static_cast<unsigned char*>(element) -
                                     offsetof(ListNode, payload));
}

void CursorList::linkBetween(ListNode* node, ListNode* before, ListNode* after,
                             std::uint16_t position) {
  index_.insert(position, node);
  node->prevLink = before;
  node->nextLink = after;
  if (before != nullptr) {
    before->nextLink = node;
  } else {
    head_ = node;
  }
  if (after != nullptr) {
    after->prevLink = node;
  } else {
    tail_ = node;
  }
  ++count_;
}

void CursorList::unlinkNode(ListNode* node, std::uint16_t position) {
  index_.remove(position);
  if (node->prevLink != nullptr) {
    node->prevLink->nextLink = node->nextLink;
  } else {
    head_ = node->nextLink;
  }
  if (node->nextLink != nullptr) {
    node->nextLink->prevLink = node->prevLink;
  } else {
    tail_ = node->prevLink;
  }
  --count_;
}

void* CursorList::linkAfterCursor(ListNode* node) {
  linkBetween(node, cursor_, cursor_ != nullptr ? cursor_->nextLink : head_,
              static_cast<std::uint16_t>(cursorIndex_ + 1));
  cursor_ = node;
  ++cursorIndex_;
  sorted_ = 0;
  return elementOf(node);
}

ListNode* CursorList::detachFront() {
  ListNode* node = head_;
  unlinkNode(node, 1);
  // Every position fell by one, so the cursor stays on its node; on the head it becomes none.
  if (cursorIndex_ != 0 && --cursorIndex_ == 0) cursor_ = nullptr;
  return node;
}

ListNode* CursorList::newFixedNode(const void* data) const {
  auto* node = static_cast<ListNode*>(platform::allocate(nodeSize_));
  if (node == nullptr) return nullptr;
  if (data != nullptr) {
    std::memcpy(elementOf(node), data, elementSize_);
  } else {
    std::memset(elementOf(node), 0, elementSize_);
  }
  return node;
}

bool CursorList::copyOut(void* element, void* buffer) {
  if (elementSize_ == 0) return fetchElement(element, buffer) != 0;
  std::memcpy(buffer, element, elementSize_);
  return true;
}

bool CursorList::giveUpElement(ListNode* node, void* buffer) {
  void* element = elementOf(node);
  if (elementSize_ == 0) return releaseElement(element, buffer) != 0;
  if (buffer != nullptr) std::memcpy(buffer, element, elementSize_);
  return true;
}

ListNode* CursorList::handedOver(ListNode* node) {
  node->nextLink = nullptr;
  node->prevLink = nullptr;
  return node;
}

ListNode* CursorList::newElementNode(const void* data) {
  return elementSize_ != 0 ? newFixedNode(data) : makeNode(data);
}

ListNode* CursorList::nodeToInsert(const void* data) {
  const bool dataTaken = elementSize_ != 0 || data != nullptr;
  if (count_ >= maxCount_ || !dataTaken || !roomForOneMore()) return nullptr;
  return newElementNode(data);
}

bool CursorList::takesNode(ListNode* node) {
  return node != nullptr && count_ < maxCount_ && roomForOneMore();
}

bool CursorList::roomForOneMore() {
  return count_ < index_.capacity() || index_.grow(head_, count_);
}

void CursorList::setOrder(CompareFunction order) {
  compare_ = order;
  sorted_ = 0;
}

int CursorList::clear() {
  while (popFront(nullptr) != 0) {
  }
  if (count_ != 0) return 0;
  index_.release();
  sorted_ = 1;
  return 1;
}

void* CursorList::seek(std::uint16_t position) {
  if (position == 0 || position > count_) {
    cursor_ = nullptr;
    cursorIndex_ = 0;
    return nullptr;
  }
  if (position == cursorIndex_) return elementOf(cursor_);
  // The node is the same whichever way it is found; only a short list has to walk to it.
  if (index_.built()) {
    cursor_ = index_.at(position);
    cursorIndex_ = position;
    return elementOf(cursor_);
  }

  // Start from whichever of the head, the cursor and the tail this integer rule picks, so that
  // no walk covers much more than half the list. Each half is rounded down on its own.
  bool fromHead = false;
  bool fromTail = false;
  if (cursor_ == nullptr) {
    fromHead = position <= count_ / 2;
    fromTail = !fromHead;
  } else if (cursorIndex_ < position) {
    fromTail = position > count_ / 2 + cursorIndex_ / 2;
  } else {
    fromHead = position <= cursorIndex_ / 2;
  }
  if (fromHead) {
    cursor_ = head_;
    cursorIndex_ = 1;
  } else if (fromTail) {
    cursor_ = tail_;
    cursorIndex_ = count_;
  }

  while (cursorIndex_ < position) {
    cursor_ = cursor_->nextLink;
    ++cursorIndex_;
  }
  while (cursorIndex_ > position) {
    cursor_ = cursor_->prevLink;
    --cursorIndex_;
  }
  return elementOf(cursor_);
}

void* CursorList::next(void* buffer) {
  ListNode* const previous = cursor_;
  cursor_ = cursor_ != nullptr ? cursor_->nextLink : head_;
  if (cursor_ == nullptr) {
    // Past the tail: no cursor, so the next call starts again at the head.
    cursorIndex_ = 0;
    return nullptr;
  }
  void* element = elementOf(cursor_);
  if (buffer != nullptr && !copyOut(element, buffer)) {
    cursor_ = previous;
    return nullptr;
  }
  ++cursorIndex_;
  return element;
}

void* CursorList::insertAfterNode(ListNode* node) {
  return takesNode(node) ? linkAfterCursor(node) : nullptr;
}

void* CursorList::insertAfter(const void* data) {
  ListNode* node = nodeToInsert(data);
  return node != nullptr ? linkAfterCursor(node) : nullptr;
}

void* CursorList::placeSorted(ListNode* node) {
  if (sorted_ == 0) sort(nullptr);
  // Equal elements stay below, so the newest of equals comes last.
  seek(lastPositionBelow(elementOf(node), true));
  void* element = linkAfterCursor(node);
  sorted_ = 1;
  return element;
}

void* CursorList::insertSortedNode(ListNode* node) {
  if (node == nullptr || count_ >= maxCount_ || compare_ == nullptr || !roomForOneMore()) {
    return nullptr;
  }
  return placeSorted(node);
}

void* CursorList::insertSorted(const void* data) {
  if (data == nullptr || count_ >= maxCount_ || compare_ == nullptr || !roomForOneMore()) {
    return nullptr;
  }
  ListNode* node = newElementNode(data);
  if (node == nullptr) return nullptr;
  return placeSorted(node);
}

int CursorList::sort(CompareFunction order) {
  if (sorted_ != 0 && (order == nullptr || order == compare_)) {
    seek(0);
    return 1;
  }
  if (sorted_ == 0 && compare_ == nullptr && order == nullptr) return 0;
  if (order != nullptr) compare_ = order;
  if (count_ == 0) {
    sorted_ = 1;
    return 1;
  }

  // Nodes move one by one from the front into a sorted list; each lands after its equals, so
  // equal elements keep their order. Nothing is allocated or copied: the sorted list borrows
  // this list's index, which has room for every node, and hands it back filled.
  CursorList ordered(elementSize_, kLargestCount);
  ordered.compare_ = compare_;
  ordered.index_.swap(index_);
  ordered.index_.clear();
  ListNode* unsorted = head_;
  head_ = nullptr;
  cursor_ = nullptr;
  tail_ = nullptr;
  cursorIndex_ = 0;
  count_ = 0;
  while (unsorted != nullptr) {
    ListNode* node = unsorted;
    unsorted = node->nextLink;
    ordered.placeSorted(node);
  }

  head_ = ordered.head_;
  tail_ = ordered.tail_;
  count_ = ordered.count_;
  index_.swap(ordered.index_);
  ordered.head_ = nullptr;
  ordered.cursor_ = nullptr;
  ordered.tail_ = nullptr;
  ordered.cursorIndex_ = 0;
  ordered.count_ = 0;
  sorted_ = 1;
  return 1;
}

ListNode* CursorList::unlinkFront() {
  if (count_ == 0) return nullptr;
  return handedOver(detachFront());
}

int CursorList::popFront(void* buffer) {
  if (count_ == 0 || !giveUpElement(head_, buffer)) return 0;
  platform::release(detachFront());
  return 1;
}

ListNode* CursorList::makeNode(const void* data) {
  const std::size_t length = std::strlen(static_cast<const char*>(data));
  // Only a string filling nearly all of memory could wrap; refuse it like an exhausted heap.
  if (length > SIZE_MAX - nodeBytesFor(1)) return nullptr;
  auto* node = static_cast<ListNode*>(platform::allocate(nodeBytesFor(length + 1)));
  if (node == nullptr) return nullptr;
  node->nextLink = nullptr;
  node->prevLink = nullptr;
  std::memcpy(elementOf(node), data, length + 1);
  return node;
}

// The element never grows: the bound is its current string, not its allocation, so a longer
// string is cut at the old terminator, and a shorter one lowers the bound for later stores.
int CursorList::storeElement(void* element, const void* data) {
  auto* to = static_cast<unsigned char*>(element);
  const auto* from = static_cast<const unsigned char*>(data);
  for (; *to != 0; ++to, ++from) {
    *to = *from;
    if (*from == 0) break;
  }
  return 1;
}

int CursorList::fetchElement(void* element, void* buffer) {
  std::memcpy(buffer, element, std::strlen(static_cast<const char*>(element)) + 1);
  return 1;
}

// Copies with the default fetch, never an override: releasing a string never refuses.
int CursorList::releaseElement(void* element, void* buffer) {
  if (buffer != nullptr) CursorList::fetchElement(element, buffer);
  return 1;
}

const char* CursorList::brokenInvariant() const {
  if ((head_ == nullptr) != (tail_ == nullptr)) return "head and tail are not null together";
  if ((head_ == nullptr) != (count_ == 0)) return "count disagrees with whether head is null";
  if (head_ != nullptr && head_->prevLink != nullptr) return "head has a preceding node";
  if (tail_ != nullptr && tail_->nextLink != nullptr) return "tail has a following node";

  // Both walks stop after count nodes, so a cycle cannot keep them going.
  std::uint32_t walked = 0;
  const ListNode* last = nullptr;
  for (const ListNode* node = head_; node != nullptr && walked <= count_; node = node->nextLink) {
    if (node->prevLink != last) return "a node's prevLink is not the node before it";
    if (walked + 1 == cursorIndex_ && node != cursor_) return "cursor is not at cursorIndex";
    last = node;
    ++walked;
  }
  if (walked != count_) return "the forward walk does not visit count nodes";
  if (last != tail_) return "the forward walk does not end at tail";
  walked = 0;
  last = nullptr;
  for (const ListNode* node = tail_; node != nullptr && walked <= count_; node = node->prevLink) {
    if (node->nextLink != last) return "a node's nextLink is not the node after it";
    last = node;
    ++walked;
  }
  if (walked != count_ || last != head_) return "the backward walk does not end at head";

  if ((cursor_ == nullptr) != (cursorIndex_ == 0)) return "cursor and cursorIndex disagree";
  if (cursorIndex_ > count_) return "cursorIndex is past the tail";
  if (count_ > maxCount_) return "count is above maxCount";
  if ((elementSize_ == 0) != (nodeSize_ == 0)) return "elementSize and nodeSize disagree";
  if (elementSize_ != 0 && nodeSize_ < offsetof(ListNode, payload) + elementSize_) {
    return "nodeSize does not hold an element";
  }
  if (sorted_ > 1) return "sorted is neither 0 nor 1";
  if (const char* index = index_.disagreement(head_, count_)) return index;
  if (sorted_ != 0 && compare_ != nullptr && head_ != nullptr) {
    for (const ListNode* node = head_; node->nextLink != nullptr; node = node->nextLink) {
      if (compare_(node->payload, node->nextLink->payload) > 0) {
        return "sorted is set but an element compares greater than its successor";
      }
    }
  }
  return nullptr;
}

}  // namespace ferrow
