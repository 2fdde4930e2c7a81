// A plain model of one CursorList, as list/cursor_list.h describes it: the elements as byte
// strings in a vector, each with the list's node that holds it once that is known, a 1-based
// cursor, the sorted flag and the ordering in force. Each operation changes the model as the
// list must change and predicts what the list hands out, what it copies into a buffer, the
// compare calls its ordering needs (which elements, in which order) and the element operations
// a string list calls.
//
// The model knows nothing of memory: it does not say which operations allocate. Whoever runs it
// beside a list judges a refusal that the model does not predict by the fault switch instead:
// such a refusal is right when an injected allocation failure came during the call and the
// list is exactly as it was before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "list/list_node.h"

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

// The first byte each element operation of a string list refuses (0: none), as PickyStringList
// takes them.
struct RefusedFirstBytes {
  char make = 0, store = 0, fetch = 0, release = 0;
};

// The orderings, 1 and 2 (0: none). Fixed-size elements: 1 by their first byte, unsigned; 2 the
// reverse. Strings: 1 case-insensitively (compareNoCase); 2 by length, so that many are equal.
std::int16_t modelCompare(int order, bool fixedSize, const std::string& listElement,
                          const std::string& other);

// What one operation is predicted to hand out.
struct Outcome {
  bool given = false;           // a non-null pointer or a non-zero int
  std::size_t at = 0;           // the position, after the operation, of the element a pointer
                                // result names (0: none)
  bool newNode = false;         // that element's node is new, to be learnt from the result
  ListNode* node = nullptr;     // the node an unlink hands over
  std::optional<std::string> copied;  // what a buffer or a snapshot receives
};

class ListModel {
 public:
  struct Element {
    std::string bytes;
    ListNode* node;  // the list's node holding it; null until learnt from a result
  };

  // As the two-argument constructor leaves a list.
  ListModel(std::size_t elementSize, std::uint16_t maxCount, RefusedFirstBytes refuse = {});
  // As the array constructor leaves a list whose heap ran out after copying `copied` of the
  // array's elements; `usable` false for the arguments that give a list refusing everything.
  static ListModel fromArray(std::size_t elementSize, bool usable, std::vector<Element> copied);

  // Operations, named and argued as the list's: null data or key as nullopt, a null buffer as
  // false, a loose node by its index in looseNodes and a null node as nullopt.
  Outcome seek(std::size_t position);
  Outcome next(bool buffer);
  Outcome prev(bool buffer);
  Outcome fetchAt(bool buffer, std::size_t position);
  Outcome storeAt(const std::optional<std::string>& data, std::size_t position);
  Outcome unlinkCurrent();
  Outcome removeCurrent(bool buffer);
  Outcome insertAfter(const std::optional<std::string>& data);
  Outcome insertAfterNode(std::optional<std::size_t> loose);
  Outcome insertSorted(const std::optional<std::string>& data);
  Outcome insertSortedNode(std::optional<std::size_t> loose);
  Outcome sort(int order);
  void setOrder(int order);
  Outcome popFront(bool buffer);
  Outcome unlinkFront();
  Outcome clear();
  Outcome findFirst(const std::optional<std::string>& key);
  Outcome findNext(const std::optional<std::string>& key);
  Outcome findLast(const std::optional<std::string>& key);
  Outcome findPrev(const std::optional<std::string>& key);
  Outcome pushFront(const std::optional<std::string>& data);
  Outcome pushBack(const std::optional<std::string>& data);
  Outcome pushFrontNode(std::optional<std::size_t> loose);
  Outcome pushBackNode(std::optional<std::size_t> loose);
  Outcome peekFront(bool buffer);
  Outcome toArray();
  Outcome toPointerArray();

  // Whether a string list's makeNode refuses `data`, for a node the caller makes of its own.
  bool refusesToMake(const std::string& data) const;

  bool fixedSize() const { return elementSize != 0; }
  std::size_t count() const { return elements.size(); }
  bool full() const { return elements.size() >= maxCount; }

  std::vector<Element> elements;
  // Nodes the caller owns: those that left the list (unlinkFront, unlinkCurrent) and those it
  // made. A node form that succeeds takes one into the list.
  std::vector<Element> looseNodes;
  std::size_t cursor = 0;  // 1-based; 0 for no cursor
  bool sorted = true;
  int order = 0;
  std::uint16_t maxCount = 0;
  std::size_t elementSize = 0;  // 0: strings
  RefusedFirstBytes refuse;
  std::vector<CompareCall> compares;  // predicted since the caller last cleared them
  ElementCalls calls;                 // predicted since the caller last cleared them

 private:
  std::int16_t compare(const std::string& listElement, const std::string& other);
  // Whether an insertion of `data`, as insertAfter and the pushes take it, gets past its
  // argument checks: the list is not full, and only fixed-size data may be null.
  bool accepts(const std::optional<std::string>& data) const;
  // A new element from data, as insertAfter and the pushes make it; nullopt when makeNode
  // refuses it.
  std::optional<std::string> newElement(const std::optional<std::string>& data);
  // A copy into a buffer: fixed-size elements always succeed, strings through fetchElement.
  bool fetch(const std::string& element);
  bool release(const std::string& element);
  Outcome found(std::size_t position) const;
  // Links `element` at `position` (1-based), for every insertion and push.
  Outcome insertAt(std::size_t position, Element element);
  Outcome placeSorted(Element element);
  // The new element a data form links, or nullopt when its checks or makeNode refuse it.
  std::optional<Element> takeData(const std::optional<std::string>& data);
  // The loose node a node form takes, or nullopt for a null node or a full list.
  std::optional<Element> takeLoose(std::optional<std::size_t> loose);
  // Where insertAfter, pushFront and pushBack (and their node forms) link what they took; a
  // refusal (nullopt) gives the null result.
  Outcome linkAfterCursor(std::optional<Element> element);
  Outcome linkAtFront(std::optional<Element> element);
  Outcome linkAtBack(std::optional<Element> element);
  // How many leading elements of `in` compare less than `key`, or less than or equal to it when
  // `orEqual`, found by halves: the probes the list makes, in its order.
  std::size_t countBelow(const std::vector<Element>& in, const std::string& key, bool orEqual);
  // Moves the cursor onto `to` (0 or past the tail: none), copying the element out when
  // `buffer`; a refused copy leaves the cursor where it was.
  Outcome stepTo(std::size_t to, bool buffer);
  // Steps by next (forward) or prev until an element equals `key`; in order, the first
  // neighbour that differs ends the search.
  Outcome stepToEqual(const std::string& key, bool forward);
  // Takes the element at `position` out, released (removeCurrent, popFront) or handed to
  // looseNodes (unlinkCurrent, unlinkFront).
  Outcome releaseAt(std::size_t position, bool buffer);
  Outcome unlinkAt(std::size_t position);
  // Erases the element at `position`; the cursor keeps its element, and on the erased one steps
  // back onto the one before (none from the head).
  void eraseAt(std::size_t position);
  void sortAll();
};

}  // namespace ferrow::list_testing
