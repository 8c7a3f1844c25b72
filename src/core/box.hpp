#pragma once
// An owning pointer that copies deeply and compares by value; it always reads as a T.
#include <memory>
#include <utility>

namespace vel {

/// Owns one T on the heap; copies copy the T, equality compares the T.
///
/// A Box holding the default T allocates nothing: most attributes, formats and the like in a
/// document are empty, and a heap block for each of them was a good part of the tree's
/// memory. Reading an empty Box gives a shared, immutable default T; writing through a
/// non-const access gives the Box its own T first.
template <class T>
class Box {
 public:
  Box() = default;
  Box(const T& value) {
    if (!is_default(value)) ptr_ = std::make_unique<T>(value);
  }
  Box(T&& value) {
    if (!is_default(value)) ptr_ = std::make_unique<T>(std::move(value));
  }
  Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  // A moved-from Box reads as the default T.
  Box(Box&& other) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  Box& operator=(Box&& other) noexcept = default;
  ~Box() = default;

  T& operator*() { return own(); }
  const T& operator*() const { return ptr_ ? *ptr_ : default_value(); }
  T* operator->() { return &own(); }
  const T* operator->() const { return &**this; }
  T* get() { return &own(); }
  const T* get() const { return &**this; }

  friend bool operator==(const Box& a, const Box& b) { return *a == *b; }

 private:
  static const T& default_value() {
    static const T kDefault{};
    return kDefault;
  }
  // Only types that can say cheaply whether they are empty skip the allocation.
  static bool is_default(const T& value) {
    if constexpr (requires { value.empty(); }) {
      return value.empty();
    } else {
      return false;
    }
  }
  T& own() {
    if (!ptr_) ptr_ = std::make_unique<T>();
    return *ptr_;
  }

  std::unique_ptr<T> ptr_;
};

}  // namespace vel
