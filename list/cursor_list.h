// CursorList: a doubly linked list with a remembered cursor and its 1-based position. It holds
// fixed-size elements, which it copies itself, or variable-size elements (elementSize 0), which it
// handles only through the virtual element operations; their default forms treat each element as
// a NUL-terminated string.
//
// Failures are results: null or 0 for a refusal, and a refused operation leaves the list as it
// was. Running out of memory is an ordinary refusal. Positions are 1-based; 0 means no cursor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "list/compare.h"
#include "list/list_node.h"

namespace ferrow {

class CursorList {
 public:
  // A list of elements of `elementSize` bytes (0: variable-size), holding at most `maxCount`.
  // An elementSize above kMaxElementSize, or a maxCount of 0, gives a list that refuses every
  // insertion.
  CursorList(std::uint16_t elementSize, std::uint16_t maxCount);
  virtual ~CursorList();
  CursorList(const CursorList&) = delete;
  CursorList& operator=(const CursorList&) = delete;

  // Lists made with `new` come from the platform heap: null when memory is exhausted.
  static void* operator new(std::size_t bytes) noexcept;
  static void operator delete(void* block) noexcept;

  static constexpr std::uint16_t kMaxElementSize = 65514;

  // Installs the ordering (null: none); the next sorted insertion sorts the whole list first.
  void setOrder(CompareFunction compare);

  // Empties the list. 1 when it is now empty, 0 when an element refused its release.
  int clear();

  // Puts the cursor on `position`; 0 or past the tail leaves no cursor and gives null.
  void* seek(std::uint16_t position);

  // Steps the cursor forward (from none: to the head), copying the element into `buffer` when it
  // is non-null. Null past the tail, which leaves no cursor.
  void* next(void* buffer);

  // Links `node` after the cursor (at the head without one); the cursor moves onto it.
  void* insertAfterNode(ListNode* node);
  // Copies `data` (null: zero bytes, fixed-size lists only) into a new node after the cursor.
  void* insertAfter(const void* data);
  // Places `node` after every element that compares less than or equal to it.
  void* insertSortedNode(ListNode* node);
  void* insertSorted(const void* data);

  // Sorts, stably, by `compare` (null: the installed one). 1 when the list is in order; 0 when it
  // is not and no compare function is available. Leaves no cursor.
  int sort(CompareFunction compare);

  // Detaches the head and hands it to the caller (links cleared), or null when empty.
  ListNode* unlinkFront();
  // Removes the head, copying it into `buffer` when non-null. 0 when empty or release refused.
  int popFront(void* buffer);

  // The record, readable by callers and tests.
  ListNode* head() const { return head_; }
  ListNode* cursor() const { return cursor_; }
  ListNode* tail() const { return tail_; }
  std::uint16_t cursorIndex() const { return cursorIndex_; }
  std::uint16_t count() const { return count_; }
  std::uint16_t maxCount() const { return maxCount_; }
  std::uint16_t elementSize() const { return elementSize_; }
  std::size_t nodeSize() const { return nodeSize_; }
  bool sorted() const { return sorted_ != 0; }
  CompareFunction compare() const { return compare_; }

  // The element pointer of a node, and the node of an element pointer.
  static void* elementOf(ListNode* node) { return node->payload; }
  static ListNode* nodeOf(void* element);

  // Checks every invariant of the record (links both ways, count, cursor against cursorIndex,
  // elementSize against nodeSize, sorted implying order). Returns null when all hold, else a text
  // naming the first that does not. For tests and debug checks.
  const char* brokenInvariant() const;

 protected:
  // Element operations, called only for variable-size lists (elementSize 0).
  // A new unlinked node holding a copy of `data`, or null.
  virtual ListNode* makeNode(const void* data);
  // Overwrites `element` in place from `data`; non-zero when done.
  virtual int storeElement(void* element, const void* data);
  // Copies `element` into `buffer` (never null); 0 when refused.
  virtual int fetchElement(void* element, void* buffer);
  // Copies `element` into `buffer` when non-null, as its node is about to be freed; 0 refuses.
  virtual int releaseElement(void* element, void* buffer);

 private:
  // Every link change goes through these two, so head, tail and both directions stay in step.
  // Puts the unlinked `node` between `before` and `after` (null at either end).
  void linkBetween(ListNode* node, ListNode* before, ListNode* after);
  // Takes `node` out of the chain; its own links and the cursor are the caller's to settle.
  void unlinkNode(ListNode* node);

  // Links `node` after the cursor (at the head without one) and moves the cursor onto it.
  void* linkAfterCursor(ListNode* node);
  // Unlinks the head, keeping the cursor on its node (none when that was the head).
  ListNode* detachFront();
  // Places `node` after the last element that compares less than or equal to it.
  void* placeSorted(ListNode* node);
  // A node of nodeSize bytes holding a copy of `data` (null: zero bytes), or null.
  ListNode* newFixedNode(const void* data) const;

  ListNode* head_ = nullptr;
  ListNode* cursor_ = nullptr;
  ListNode* tail_ = nullptr;
  std::uint16_t cursorIndex_ = 0;
  std::uint16_t count_ = 0;
  std::uint16_t maxCount_ = 0;
  std::uint16_t elementSize_ = 0;
  // Bytes of one fixed-size node. Wider than 16 bits: a ListNode plus an element of up to 65514
  // bytes does not fit 16 bits on a 64-bit host.
  std::size_t nodeSize_ = 0;
  std::uint16_t sorted_ = 0;
  CompareFunction compare_ = nullptr;
};

}  // namespace ferrow
