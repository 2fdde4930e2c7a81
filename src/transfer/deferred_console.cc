/*
 * Buffers console output as tagged pieces and replays it on the console that was active before.
 * Text, names, colours and clears go through hold, which stores them under the packet number
 * writingFor set last; releaseBefore sorts them by packet and replays the front part through
 * handOn. The owner calls makeRoom ahead of its writes so that hold can append without allocating.
 */
#include "transfer/deferred_console.h"

#include <algorithm>
#include <cstring>

#include "platform/heap.h"

namespace ferrow {

// `real_` must be bound before the installation, or it could refer to this object.
DeferredConsole::DeferredConsole() : real_(platform::console()) { platform::installConsole(this); }

DeferredConsole::~DeferredConsole() {
  releaseBefore(static_cast<std::size_t>(-1));
  platform::installConsole(&real_ == this ? nullptr : &real_);
}

void DeferredConsole::writingFor(std::size_t packet) { packet_ = packet; }

void DeferredConsole::releaseBefore(std::size_t packet) {
  // Stable: within one packet the pieces keep the order they were written in.
  std::stable_sort(held_.begin(), held_.end(),
                   [](const Piece& a, const Piece& b) { return a.packet < b.packet; });
  // With pieces of packets 0, 2, 1, 1 held and `packet` 2, three go and the piece of packet 2
  // stays. Marks taken earlier no longer fit, since positions shift.
  std::size_t released = 0;
  while (released < held_.size() && held_[released].packet < packet) {
    handOn(held_[released]);
    ++released;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(released));
}

bool DeferredConsole::makeRoom(std::size_t pieces) {
  // `room_` is a running total that releases do not lower. Doubling keeps regrowth rare: with room
  // and capacity both at 100, asking for 10 more reserves 200.
  if (held_.capacity() < room_ + pieces &&
      !platform::tryToGrow([&] { held_.reserve(std::max(room_ + pieces, 2 * room_)); })) {
    return false;
  }
  room_ += pieces;
  return true;
}

void DeferredConsole::dropFrom(std::size_t mark) {
  if (mark < held_.size()) held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(mark), held_.end());
}

void DeferredConsole::setAttribute(unsigned char attribute) {
  hold(Kind::attribute, attribute, nullptr, 0);
}

void DeferredConsole::clearScreen() { hold(Kind::clear, 0, nullptr, 0); }

void DeferredConsole::write(const char* text, std::size_t length) {
  hold(Kind::text, 0, text, length);
}

void DeferredConsole::writeName(const char* text, std::size_t length) {
  hold(Kind::name, 0, text, length);
}

void DeferredConsole::finish() { real_.finish(); }

void DeferredConsole::handOn() { real_.handOn(); }

void DeferredConsole::hold(Kind kind, unsigned char attribute, const char* text,
                           std::size_t length) {
  // Runs at least once, so that an attribute or a clear, with length 0, still becomes a piece. 150
  // bytes of text become pieces of 64, 64 and 22.
  do {
    Piece piece{packet_, kind, attribute, 0, {}};
    piece.length = static_cast<unsigned char>(std::min(length, kPieceText));
    if (piece.length > 0) std::memcpy(piece.text, text, piece.length);
    if (held_.size() < held_.capacity()) {
      held_.push_back(piece);  // within the room asked for: no allocation
    } else {
      // More than the room asked for, and no memory for it: the last resort hands on what is held
      // and the piece itself, in order, rather than lose a line.
      if (!platform::tryToGrow([&] { held_.push_back(piece); })) {
        releaseBefore(static_cast<std::size_t>(-1));
        handOn(piece);
      }
    }
    text += piece.length;
    length -= piece.length;
  } while (length > 0);
}

void DeferredConsole::handOn(const Piece& piece) {
  switch (piece.kind) {
    case Kind::attribute:
      real_.setAttribute(piece.attribute);
      break;
    case Kind::clear:
      real_.clearScreen();
      break;
    case Kind::text:
      real_.write(piece.text, piece.length);
      break;
    case Kind::name:
      real_.writeName(piece.text, piece.length);
      break;
  }
}

}  // namespace ferrow
