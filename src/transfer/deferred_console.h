// A console that holds what is written to it, in order, each piece tagged with the packet it
// belongs to, and hands it on to the real console later: so that a run which publishes its copies
// a batch at a time still shows every packet's lines right after its own "Moving" line, exactly as
// a packet-by-packet run would. It never throws: its owner asks for room before each packet's lines
// (makeRoom), and text is held in pieces of a fixed size.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/console.h"
#include "platform/heap.h"

namespace ferrow {

class DeferredConsole final : public platform::Console, public platform::HeapObject {
 public:
  // Installs itself in place of the active console, which it hands the text on to.
  DeferredConsole();
  ~DeferredConsole() override;  // hands on what is held, then puts the console back
  DeferredConsole(const DeferredConsole&) = delete;
  DeferredConsole& operator=(const DeferredConsole&) = delete;

  // Text written from now on belongs to packet `packet` (0, 1, ...), until the next call.
  void writingFor(std::size_t packet);

  // Hands on, in packet order, everything held for packets before `packet`, and keeps the rest.
  void releaseBefore(std::size_t packet);

  // Makes sure that `pieces` more pieces can be held, on top of the room asked for before, without
  // allocating. False, with nothing changed, when there is no memory for them. A write is one piece
  // for every kPieceText bytes of it.
  bool makeRoom(std::size_t pieces);
  static constexpr std::size_t kPieceText = 64;

  // How much is held; dropFrom(mark()) takes back everything written after that point.
  std::size_t mark() const { return held_.size(); }
  void dropFrom(std::size_t mark);

  void setAttribute(unsigned char attribute) override;
  void clearScreen() override;
  void write(const char* text, std::size_t length) override;
  void writeName(const char* text, std::size_t length) override;
  void finish() override;
  // What this console holds stays held: its lines wait for their batch by design.
  void handOn() override;

 private:
  enum class Kind { attribute, clear, text, name };
  struct Piece {
    std::size_t packet;
    Kind kind;
    unsigned char attribute;
    unsigned char length;
    char text[kPieceText];
  };

  void hold(Kind kind, unsigned char attribute, const char* text, std::size_t length);
  void handOn(const Piece& piece);

  platform::Console& real_;
  std::vector<Piece> held_;
  std::size_t room_ = 0;  // pieces asked for so far
  std::size_t packet_ = 0;
};

}  // namespace ferrow
