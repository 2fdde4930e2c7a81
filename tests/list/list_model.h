// A plain model of a CursorList for the randomised test: a vector of elements and a cursor
// position. Each operation predicts its result, what it copies out, the compare calls it makes
// (which elements, in which order), the allocations and the element operations it calls, so
// that the test can hold the real list to all of them after every step.
//
// The list's index of positions is invisible here except for its allocations: a list that holds
// as many nodes as its index has room for grows the index, with one allocation, at the start of
// its next insertion, and an exhausted heap then refuses the insertion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "list/list_node.h"
#include "list/position_index.h"

namespace ferrow::list_testing {

// One call of a compare function: which ordering, and the contents of both arguments.
struct CompareCall {
  int order;
  std::string listElement;
  std::string other;
  bool operator==(const CompareCall& o) const {
    return order == o.order && listElement == o.listElement && other == o.other;
  }
};

// Element operations called, as PickyStringList counts them.
struct ElementCalls {
  unsigned make = 0, store = 0, fetch = 0, release = 0;
  bool operator==(const ElementCalls& o) const {
    return make == o.make && store == o.store && fetch == o.fetch && release == o.release;
  }
};

// The first byte each element operation refuses (0: none), as PickyStringList takes them.
struct RefusedFirstBytes {
  char make = 0, store = 0, fetch = 0, release = 0;
};

// The two orderings the test installs, 1 and 2 (0: none). Fixed-size elements order by their
// first byte, strings case-insensitively; ordering 2 reverses ordering 1.
std::int16_t modelCompare(int order, bool fixedSize, const std::string& listElement,
                          const std::string& other);

// What one operation is predicted to do.
struct Prediction {
  int value = 0;                  // an int result; for pointer results 1 when non-null
  std::size_t at = 0;             // a pointer result names the element at this position after
                                  // the operation (1-based; 0: not an element in the list)
  ListNode* node = nullptr;       // a node result (unlinkFront, unlinkCurrent)
  bool madeNode = false;          // the element at `at` is a new node, learnt from the result
  std::optional<std::string> copied;  // what the buffer receives, when anything
};

class ListModel {
 public:
  struct Element {
    std::string bytes;
    ListNode* node;  // the list's node holding it; null until learnt from a result
  };

  ListModel(std::uint16_t elementSize, std::uint16_t maxCount, unsigned failingAllocation);

  // The model of the array constructor: `count` elements of elementSize bytes from `array`.
  void constructFromArray(const std::vector<std::string>& array);

  // Operations, named and argued as the list's: null data as nullopt, a null buffer as false.
  // The node forms take the index of a loose node, or nullopt for a null node.
  Prediction seek(std::size_t position);
  Prediction next(bool buffer);
  Prediction prev(bool buffer);
  Prediction fetchAt(bool buffer, std::size_t position);
  Prediction storeAt(const std::optional<std::string>& data, std::size_t position);
  Prediction unlinkCurrent();
  Prediction removeCurrent(bool buffer);
  Prediction insertAfter(const std::optional<std::string>& data);
  Prediction insertAfterNode(std::optional<std::size_t> loose);
  Prediction insertSorted(const std::optional<std::string>& data);
  Prediction insertSortedNode(std::optional<std::size_t> loose);
  Prediction sort(int order);
  void setOrder(int order);
  Prediction popFront(bool buffer);
  Prediction unlinkFront();
  Prediction clear();
  Prediction findFirst(const std::optional<std::string>& key);
  Prediction findNext(const std::optional<std::string>& key);
  Prediction findLast(const std::optional<std::string>& key);
  Prediction findPrev(const std::optional<std::string>& key);
  Prediction pushFront(const std::optional<std::string>& data);
  Prediction pushBack(const std::optional<std::string>& data);
  Prediction pushFrontNode(std::optional<std::size_t> loose);
  Prediction pushBackNode(std::optional<std::size_t> loose);
  Prediction peekFront(bool buffer);
  Prediction toArray();
  Prediction toPointerArray();

  // Whether the test can make a node of its own holding `data`, as the list makes one for
  // insertAfter; the test then adds it to looseNodes.
  bool makeOwnNode(const std::string& data);

  // Nodes the test owns: those that left the list (unlinkFront, unlinkCurrent) and those it
  // made. A node form that succeeds takes one into the list.
  std::vector<Element> looseNodes;

  bool fixedSize() const { return elementSize_ != 0; }
  std::size_t count() const { return elements.size(); }
  bool full() const { return elements.size() >= maxCount; }

  std::vector<Element> elements;
  std::size_t cursor = 0;  // 1-based; 0 for no cursor
  bool sorted = true;
  int order = 0;
  std::uint16_t maxCount;
  RefusedFirstBytes refuse;           // set by the test before each step
  std::vector<CompareCall> compares;  // predicted since the last clearing
  ElementCalls calls;                 // predicted since the last clearing
  unsigned allocations = 0;           // predicted since construction
  // Nodes the index has room for: a walking list's at first, doubling with each growth.
  std::size_t indexRoom = PositionIndex::kWalkingLimit;
  std::vector<unsigned> indexGrowths;  // the numbers of the allocations that grew the index

 private:
  std::int16_t compare(const std::string& listElement, const std::string& other);
  // One allocation; false when it is the one the test made fail.
  bool allocate();
  // Whether an insertion of `data`, as insertAfter and the pushes take it, gets past its
  // argument checks: the list is not full, and only fixed-size data may be null.
  bool accepts(const std::optional<std::string>& data) const;
  // Grows the index when it is full, as every insertion does once its arguments pass; false when
  // that allocation fails.
  bool roomForOneMore();
  // A new element from data, as insertAfter and the pushes make it; nullopt when refused.
  std::optional<std::string> newElement(const std::optional<std::string>& data);
  // A copy into a buffer: fixed-size elements always succeed, strings through fetchElement.
  bool fetch(const std::string& element);
  bool release(const std::string& element);
  // Links `element` at `position` (1-based), for every insertion and push.
  Prediction insertAt(std::size_t position, Element element);
  Prediction placeSorted(Element element);
  // The new element a data form links, or nullopt when its checks or newElement refuse it.
  std::optional<Element> takeData(const std::optional<std::string>& data);
  // The loose node a node form takes, or nullopt for a null node, a full list or an index that
  // cannot grow.
  std::optional<Element> takeLoose(std::optional<std::size_t> loose);
  // Where insertAfter, pushFront and pushBack (and their node forms) link what they took; a
  // refusal (nullopt) gives the null result.
  Prediction linkAfterCursor(std::optional<Element> element);
  Prediction linkAtFront(std::optional<Element> element);
  Prediction linkAtBack(std::optional<Element> element);
  // How many leading elements of `in` compare less than `key`, or less than or equal to it when
  // `orEqual`, found by halves: the probes the list makes, in its order.
  std::size_t countBelow(const std::vector<Element>& in, const std::string& key, bool orEqual);
  // Moves the cursor onto `to` (0 or past the tail: none), copying the element out when
  // `buffer`; a refused copy leaves the cursor where it was.
  Prediction stepTo(std::size_t to, bool buffer);
  // Steps by next (forward) or prev until an element equals `key`; in order, the first
  // neighbour that differs ends the search.
  Prediction stepToEqual(const std::string& key, bool forward);
  // Takes the element at `position` out, released (removeCurrent, popFront) or handed to
  // looseNodes (unlinkCurrent, unlinkFront).
  Prediction releaseAt(std::size_t position, bool buffer);
  Prediction unlinkAt(std::size_t position);
  // Erases the element at `position`; the cursor keeps its element, and on the erased one steps
  // back onto the one before (none from the head).
  void eraseAt(std::size_t position);
  void sortAll();
  Prediction found(std::size_t position);

  std::uint16_t elementSize_;
  unsigned failingAllocation_;  // 0: none fails
};

}  // namespace ferrow::list_testing
