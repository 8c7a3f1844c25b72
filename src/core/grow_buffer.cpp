/*
 * Grows a heap byte buffer with realloc, at least doubling its room each time. Also gives output
 * strings fourfold room ahead until they reach 64 MiB.
 */
#include "core/grow_buffer.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vel {

GrowBuffer::~GrowBuffer() { release(); }

void GrowBuffer::append(std::string_view bytes) {
  if (bytes.size() > capacity_ - size_) {
    // Checks that size plus the piece cannot wrap before the two are added.
    if (bytes.size() > SIZE_MAX - size_) throw std::bad_alloc();
    const std::size_t needed = size_ + bytes.size();
    // Doubling saturates at SIZE_MAX; a piece larger than the doubled room gets exactly what it
    // needs.
    const std::size_t doubled = capacity_ > SIZE_MAX / 2 ? SIZE_MAX : 2 * capacity_;
    const std::size_t capacity = needed > doubled ? needed : doubled;
    void* grown = std::realloc(data_, capacity);
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    capacity_ = capacity;
  }
  // An empty piece copies nothing, so a null data_ is never handed to memcpy.
  if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
}

void GrowBuffer::release() {
  std::free(data_);
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

void grow_ahead(std::string& out) {
  constexpr std::size_t kLargest = std::size_t{64} << 20;
  const std::size_t room = out.capacity();
  // Reserves only when less than an eighth is free: at capacity 1000 with 900 used, 100 < 125, so
  // room for 4000 is reserved.
  if (room - out.size() < room / 8 && room < kLargest) out.reserve(4 * room);
}

}  // namespace vel
