#pragma once
// A byte buffer for outputs of many megabytes written a piece at a time. A string that grows by
// doubling copies all it holds at each step and touches about twice the pages its final size
// needs; this one grows with realloc, which moves a large block to its new size by remapping
// its pages rather than copying them.
#include <cstddef>
#include <string>
#include <string_view>

namespace vel {

/// How much of its output a writer gathers in a string before copying it on into a
/// GrowBuffer: small enough to stay in the cache.
inline constexpr std::size_t kGrowPieceBytes = 64 * 1024;

class GrowBuffer {
 public:
  GrowBuffer() = default;
  GrowBuffer(const GrowBuffer&) = delete;
  GrowBuffer& operator=(const GrowBuffer&) = delete;
  ~GrowBuffer();

  /// Appends bytes; throws std::bad_alloc when no room can be had, as a string does.
  void append(std::string_view bytes);
  /// The bytes appended so far, valid until the next append.
  std::string_view view() const { return {data_, size_}; }
  /// Gives up the bytes and their room.
  void release();

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// Gives an output string being filled piece by piece room well ahead, between pieces: when
/// it is nearly full, four times its room. A string left to double copies all it holds at each
/// step and touches about twice the pages of its final size; growing fourfold, a third more.
/// Room never written is never touched and costs no memory. Past 64 MiB the string doubles
/// as usual, so that the room taken ahead stays modest.
void grow_ahead(std::string& out);

}  // namespace vel
