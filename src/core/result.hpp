#pragma once
// A value or an error, shaped like std::expected (which g++ 12 / clang 14 lack in C++20).
#include <type_traits>
#include <utility>
#include <variant>

#include "core/check.hpp"

namespace vel {

/// Wraps an error so a Result can be built from it unambiguously.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

/// Holds either a value of type T or an error of type E.
template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(const T& value) : data_(std::in_place_index<0>, value) {}
  Result(T&& value) : data_(std::in_place_index<0>, std::move(value)) {}
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Err<G>&& err) : data_(std::in_place_index<1>, E(std::move(err.error))) {}
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, const G&>>>
  Result(const Err<G>& err) : data_(std::in_place_index<1>, E(err.error)) {}

  bool has_value() const noexcept { return data_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & {
    VEL_CHECK(has_value());
    return std::get<0>(data_);
  }
  const T& value() const& {
    VEL_CHECK(has_value());
    return std::get<0>(data_);
  }
  T&& value() && {
    VEL_CHECK(has_value());
    return std::get<0>(std::move(data_));
  }
  E& error() & {
    VEL_CHECK(!has_value());
    return std::get<1>(data_);
  }
  const E& error() const& {
    VEL_CHECK(!has_value());
    return std::get<1>(data_);
  }
  E&& error() && {
    VEL_CHECK(!has_value());
    return std::get<1>(std::move(data_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

 private:
  std::variant<T, E> data_;
};

/// The value type of an operation that succeeds with nothing.
struct Unit {
  bool operator==(const Unit&) const = default;
};

}  // namespace vel
