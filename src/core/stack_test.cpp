/*
 * Tests the stack-room calls from core/stack.hpp by running deep recursion. burn_stack uses about
 * a kibibyte of frame per level and returns its level count, so each result shows both that the
 * call lived and that its value came back. on_thread_of starts a pthread with a small stack of a
 * chosen size, which lets a test force a call onto a stack of its own. The tests expect
 * stack_room() to read 0 while a call runs on such a stack.
 */
#include "core/stack.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace vel {
namespace {

constexpr std::size_t kStackKiB = 1024;
constexpr std::size_t kStackMiB = 1024 * kStackKiB;

// Takes about a kibibyte of stack per level, so `levels` levels need that many kibibytes.
int burn_stack(int levels) {
  // volatile makes each level keep its own thousand bytes, so the compiler cannot drop the array.
  volatile char frame[1000];
  frame[0] = static_cast<char>(levels);
  if (levels == 0) return frame[0];
  // Reading frame[0] after the recursive call keeps this from being a tail call, so every level
  // stays on the stack. Each level adds 1, so burn_stack(n) returns n.
  return burn_stack(levels - 1) + 1 + frame[0] - frame[0];
}

// Runs body on a thread started with a stack of `size` bytes.
void on_thread_of(std::size_t size, const std::function<void()>& body) {
  pthread_attr_t attr;
  // An ASSERT here returns only from on_thread_of, not from the test.
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, size), 0);
  pthread_t thread;
  const auto start = [](void* data) -> void* {
    (*static_cast<const std::function<void()>*>(data))();
    return nullptr;
  };
  // body is passed by address, so the join below must finish before body goes out of scope.
  ASSERT_EQ(pthread_create(&thread, &attr, start, const_cast<std::function<void()>*>(&body)), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

TEST(StackRoom, DeepCallsFromASmallThreadRunOnAStackOfTheirOwn) {
  int result = 0;
  std::size_t room_inside = 1;
  // 6000 levels need about 6000 KiB, far past 128 KiB, so the call only finishes if it moves to a
  // separate 8 MiB stack. The two calls give 6000 + 6000 = 12000.
  on_thread_of(128 * kStackKiB, [&] {
    result = with_stack_room(8 * kStackMiB, [&] {
      room_inside = stack_room();  // not on the thread's own stack
      return burn_stack(6000);
    });
    // A second call from the same thread runs on such a stack again.
    result += with_stack_room(8 * kStackMiB, [] { return burn_stack(6000); });
  });
  EXPECT_EQ(result, 12000);
  EXPECT_EQ(room_inside, 0u);
}

TEST(StackRoom, CallsWithRoomEnoughRunInPlace) {
  const std::size_t room = stack_room();
  ASSERT_GT(room, 256 * kStackKiB);
  EXPECT_GT(with_stack_room(64 * kStackKiB, [] { return stack_room(); }), 0u);
  // Asking for a mebibyte more than the current room forces a spare stack, where stack_room is
  // expected to read 0.
  EXPECT_EQ(with_stack_room(room + kStackMiB, [] { return stack_room(); }), 0u);
}

TEST(StackRoom, ExceptionsReachTheCaller) {
  // Covers both a call that needs no room and one that asks for 64 MiB.
  for (const std::size_t room : {std::size_t{0}, 64 * kStackMiB}) {
    EXPECT_THROW(with_stack_room(room, []() -> int { throw std::runtime_error("out"); }),
                 std::runtime_error)
        << room;
  }
}

TEST(StackRoom, ACallOnTheSpareStackMayAskForMore) {
  const int result = with_stack_room(64 * kStackMiB, [] {
    // The inner 20000 levels need about 20 MB, so the call must move to yet another stack. The sum
    // is 20000 + 100.
    return with_stack_room(32 * kStackMiB, [] { return burn_stack(20000); }) + burn_stack(100);
  });
  EXPECT_EQ(result, 20100);
}

TEST(StackRoom, TheThreadFallbackRunsOnTheStackGiven) {
  const std::size_t size = 16 * kStackMiB;
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  struct Call {
    int result = 0;
  } call;
  // The result comes back through data, because a StackCall returns nothing.
  const StackCall run = [](void* data) noexcept {
    static_cast<Call*>(data)->result = burn_stack(10000);
  };
  ASSERT_TRUE(call_on_thread_stack(map, size, run, &call));
  EXPECT_EQ(call.result, 10000);
  ASSERT_TRUE(call_on_stack(map, size, run, &call));
  EXPECT_EQ(call.result, 10000);
  munmap(map, size);
}

}  // namespace
}  // namespace vel
