#pragma once
// Running a call where the stack has room for it. A conversion recurses as deep as the
// readers' limits allow, in the readers and writers and in the tree's own copies,
// comparisons and destructors, so it needs a known amount of stack; its caller's thread may
// have far less (a thread started with a small stack size, or a caller already deep in its
// own recursion). Such a call moves to a stack of the size asked for, on the same thread
// where the processor allows it, so it costs a few instructions and no thread hand-off.
#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define VEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEL_ADDRESS_SANITIZER 1
#endif
#endif

namespace vel {

/// True in a build with the address sanitizer, whose frames take several times the stack.
#ifdef VEL_ADDRESS_SANITIZER
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

/// A function run on another stack; it must not let an exception out.
using StackCall = void (*)(void*) noexcept;

/// Returns the bytes of stack left below the caller's frame on the calling thread's own
/// stack, or 0 when the calling thread's stack cannot be told (or the caller is not on it).
std::size_t stack_room();

/// Calls fn(arg) on the stack [low, low + size), which must be writable, 16-byte aligned at
/// both ends and unused. On the processors this file switches stacks for, the call runs on
/// the calling thread; elsewhere on a thread of its own made on that stack. False when no
/// such thread could be started (fn did not run).
bool call_on_stack(void* low, std::size_t size, StackCall fn, void* arg);

/// The same on a thread of its own made on that stack, whatever the processor: the fallback
/// of call_on_stack, callable everywhere so that it can be tested everywhere.
bool call_on_thread_stack(void* low, std::size_t size, StackCall fn, void* arg);

/// Calls fn(arg) where at least `room` bytes of stack lie below it: in place when the
/// calling thread's stack has that much left, else on a stack of that size that the thread
/// keeps for the next such call. False when no stack of that size could be had (fn did not
/// run).
bool call_with_stack_room(std::size_t room, StackCall fn, void* arg);

/// Returns f() called with at least `room` bytes of stack below it; an exception f throws
/// reaches the caller. Throws std::bad_alloc when no stack of that size could be had.
template <class F>
auto with_stack_room(std::size_t room, F&& f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_void_v<R>, "with_stack_room hands back f's result");
  struct Call {
    F& f;
    std::optional<R> result;
    std::exception_ptr error;
  };
  Call call{f, std::nullopt, nullptr};
  const StackCall run = [](void* data) noexcept {
    Call& c = *static_cast<Call*>(data);
    try {
      c.result.emplace(c.f());
    } catch (...) {
      c.error = std::current_exception();
    }
  };
  if (!call_with_stack_room(room, run, &call)) throw std::bad_alloc();
  if (call.error) std::rethrow_exception(call.error);
  return std::move(*call.result);
}

}  // namespace vel
