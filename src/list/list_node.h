// One node of a CursorList: two links and the element area, allocated larger than declared so
// that it holds the whole element.
#pragma once

namespace ferrow {

struct ListNode {
  ListNode* nextLink;     // following node; null at the tail
  ListNode* prevLink;     // preceding node; null at the head
  unsigned char payload[1];  // the element's bytes start here
};

}  // namespace ferrow
