// CursorList: a doubly linked list with a remembered cursor and its 1-based position. It holds
// fixed-size elements, which it copies itself, or variable-size elements (elementSize 0), which it
// handles only through the virtual element operations; their default forms treat each element as
// a NUL-terminated string.
//
// Failures are results: null or 0 for a refusal, and a refused operation leaves the list as it
// was. Running out of memory is an ordinary refusal. Positions are 1-based; 0 means no cursor.
//
// A list longer than a few dozen elements keeps an index of positions (list/position_index.h),
// so that seek jumps instead of walking. Growing it is an allocation of its own, made before an
// insertion changes anything: past that length any insertion, the node forms too, may be
// refused for want of memory. Removal, clearing and sorting never need memory.
//
// The run itself (driver/run_mover.cc) uses only a few of these calls: a variable-size list of
// the source paths (CursorList(0, maxCount)), ordered by setOrder(compareNoCase), filled by
// insertSorted() with count() for its refusal line and for the batch size, then walked once with
// seek(0) and next(). The transfer uses no list. The rest is the whole list as it is given,
// tested in tests/list/ and fuzzed, for any caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "list/compare.h"
#include "list/list_node.h"
#include "list/position_index.h"
#include "platform/heap.h"

namespace ferrow {

// Lists made with `new` come from the platform heap: null when memory is exhausted (heap.h).
class CursorList : public platform::HeapObject {
 public:
  // A list of elements of `elementSize` bytes (0: variable-size), holding at most `maxCount`.
  // An elementSize above kMaxElementSize, or a maxCount of 0, gives a list that refuses every
  // insertion.
  CursorList(std::uint16_t elementSize, std::uint16_t maxCount);
  // A list of `elementCount` fixed-size elements copied from `elements` in array order, holding
  // at most 65535, with no cursor and not known to be in order. An elementSize of 0 or above
  // kMaxElementSize, a count of 0 or a null array gives a list that refuses every insertion; an
  // exhausted heap ends the copying, and the elements copied before it stay.
  CursorList(std::uint16_t elementSize, std::uint16_t elementCount, const void* elements);
  virtual ~CursorList();
  CursorList(const CursorList&) = delete;
  CursorList& operator=(const CursorList&) = delete;

  static constexpr std::uint16_t kMaxElementSize = 65514;
  // The largest snapshot block, reckoned as the snapshot operations below describe.
  static constexpr std::uint16_t kMaxSnapshotBytes = 65520;

  // Installs the ordering (null: none); the next sorted insertion sorts the whole list first.
  void setOrder(CompareFunction compare);

  // Empties the list. 1 when it is now empty, 0 when an element refused its release.
  int clear();

  // Puts the cursor on `position`; 0 or past the tail leaves no cursor and gives null.
  void* seek(std::uint16_t position);

  // Steps the cursor forward (from none: to the head), copying the element into `buffer` when it
  // is non-null. Null past the tail, which leaves no cursor.
  void* next(void* buffer);
  // Steps the cursor back (from none: to the tail), copying the element into `buffer` when it is
  // non-null. Null before the head, which leaves no cursor; a refused copy leaves the cursor and
  // cursorIndex as they were.
  void* prev(void* buffer);

  // Copies the element at `position` (0: under the cursor) into `buffer` and leaves the cursor on
  // it. 0 for a null buffer, a position past the tail or position 0 without a cursor, before the
  // cursor moves; a refused copy puts the cursor back where it was and also gives 0.
  int fetchAt(void* buffer, std::uint16_t position);
  // Overwrites the element at `position` (0: under the cursor) from `data`, as fetchAt moves and
  // refuses; every successful store leaves the list not known to be in order.
  int storeAt(const void* data, std::uint16_t position);
  // Detaches the cursor's node and hands it to the caller (links cleared); the cursor steps back
  // to the preceding node, none from the head, so a forward walk goes on with the node after it.
  // Null without a cursor.
  ListNode* unlinkCurrent();
  // Frees the cursor's node, copying its element into `buffer` when non-null, and steps the
  // cursor back as unlinkCurrent does. 0 without a cursor or when the release is refused.
  int removeCurrent(void* buffer);

  // Searches for an element equal to `key` under the installed ordering; a found element becomes
  // the cursor. Null for a null key or no ordering, with the cursor untouched.
  // While the list is known to be in order, findFirst and findLast search by halves and, finding
  // nothing, leave the cursor on the last element less than the key (none when there is none);
  // findNext and findPrev look at the neighbour only and leave the cursor on it when it differs.
  // Otherwise all four scan, and a scan that finds nothing leaves no cursor.
  void* findFirst(const void* key);
  void* findNext(const void* key);
  void* findLast(const void* key);
  void* findPrev(const void* key);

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

  // Links `node` (or a copy of `data`, as insertAfter takes it) at the head; a cursor stays on its
  // element, which is now one position further on.
  void* pushFrontNode(ListNode* node);
  void* pushFront(const void* data);
  // Links `node` (or a copy of `data`) at the tail; the cursor stays where it is.
  void* pushBackNode(ListNode* node);
  void* pushBack(const void* data);
  // The head's element, copied into `buffer` when non-null; null when empty or the copy is
  // refused. The cursor stays where it is.
  void* peekFront(void* buffer);

  // A new block, the caller's to free with platform::release, holding every element from head to
  // tail back to back. Null for an empty or variable-size list, above kMaxSnapshotBytes, or when
  // memory is exhausted.
  void* toArray() const;
  // A new array of the element pointers from head to tail and a null entry, the caller's to free
  // with platform::release; the pointers stay valid while their nodes stay in the list. The
  // ceiling reckons two bytes an entry whatever a pointer takes on the host, so it serves at most
  // 32759 elements. Null beyond that or when memory is exhausted.
  void** toPointerArray() const;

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
  // elementSize against nodeSize, sorted implying order) and that the index of positions agrees
  // with the links. Returns null when all hold, else a text naming the first that does not. For
  // tests and debug checks.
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
  // Every link change goes through these two, so head, tail, both directions and the index of
  // positions stay in step.
  // Puts the unlinked `node` between `before` and `after` (null at either end), which makes it
  // the node at `position`. The index must have room: see roomForOneMore.
  void linkBetween(ListNode* node, ListNode* before, ListNode* after, std::uint16_t position);
  // Takes `node`, the one at `position`, out of the chain; its own links and the cursor are the
  // caller's to settle.
  void unlinkNode(ListNode* node, std::uint16_t position);
  // Makes sure the index of positions can take one more node, growing it when it is full.
  // Every insertion asks this after its arguments pass and before anything else, so an
  // exhausted heap refuses it with nothing changed.
  bool roomForOneMore();

  // Links `node` after the cursor (at the head without one) and moves the cursor onto it.
  void* linkAfterCursor(ListNode* node);
  // Links `node` at the head (the cursor keeping its node) or at the tail; either clears sorted.
  void* linkAtFront(ListNode* node);
  void* linkAtBack(ListNode* node);
  // Unlinks the cursor's node and steps the cursor back onto the node before it.
  ListNode* detachCursor();
  // Unlinks the head, keeping the cursor on its node (none when that was the head).
  ListNode* detachFront();
  // Places `node` after the last element that compares less than or equal to it.
  void* placeSorted(ListNode* node);
  // In a list known to be in order, the position of the last element that compares less than
  // `key`, or less than or equal to it when `orEqual`; 0 for none. Searches by halves through
  // seek, comparing each element probed with `key` as the second argument, and leaves the cursor
  // on the last one probed.
  std::uint16_t lastPositionBelow(const void* key, bool orEqual);
  // Steps the cursor by `step` (next or prev) until an element equals `key`; in a list known to
  // be in order, stops at the first neighbour that does not.
  void* stepToEqual(const void* key, void* (CursorList::*step)(void*));
  // Copies `element` into `buffer` (never null): fixed-size elements here, variable-size ones
  // through fetchElement. False when refused.
  bool copyOut(void* element, void* buffer);
  // Gives up the element of `node`, which is about to be freed, copying it into `buffer` when
  // non-null: fixed-size elements here, variable-size ones through releaseElement. False when
  // refused.
  bool giveUpElement(ListNode* node, void* buffer);
  // `node`, just detached, with its links cleared for the caller who takes it.
  static ListNode* handedOver(ListNode* node);
  // A node of nodeSize bytes holding a copy of `data` (null: zero bytes), or null.
  ListNode* newFixedNode(const void* data) const;
  // A new node holding a copy of `data` (fixed-size data here, variable-size data through
  // makeNode), or null.
  ListNode* newElementNode(const void* data);
  // The node insertAfter and the pushes link: a copy of `data` when the list is not full, the
  // data is there (only fixed-size data may be null) and the index has room; else null.
  ListNode* nodeToInsert(const void* data);
  // Whether insertAfterNode and the node pushes take `node`: it is there, the list is not full
  // and the index has room.
  bool takesNode(ListNode* node);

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

  // Not part of the record: where seek finds a position's node without walking.
  PositionIndex index_;
};

}  // namespace ferrow
