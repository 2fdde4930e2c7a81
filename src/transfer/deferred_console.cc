#include "transfer/deferred_console.h"

#include <algorithm>

namespace ferrow {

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
  std::size_t released = 0;
  while (released < held_.size() && held_[released].packet < packet) {
    handOn(held_[released]);
    ++released;
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(released));
}

void DeferredConsole::dropFrom(std::size_t mark) {
  if (mark < held_.size()) held_.resize(mark);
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

void DeferredConsole::hold(Kind kind, unsigned char attribute, const char* text,
                           std::size_t length) {
  held_.push_back(
      Piece{packet_, kind, attribute, text != nullptr ? std::string(text, length) : ""});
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
      real_.write(piece.text.data(), piece.text.size());
      break;
    case Kind::name:
      real_.writeName(piece.text.data(), piece.text.size());
      break;
  }
}

}  // namespace ferrow
