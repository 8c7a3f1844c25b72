// Running a call where the stack has room for it.
#include "core/stack.hpp"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#ifdef VEL_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace vel {

namespace {

// The bounds of the calling thread's own stack. Asked for once per thread: on the main
// thread the C library reads the process's memory map to answer.
struct ThreadStack {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
  bool known = false;
};
thread_local ThreadStack t_stack;

ThreadStack find_thread_stack() {
  ThreadStack stack;
  stack.known = true;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return stack;
  void* low = nullptr;
  std::size_t size = 0;
  if (pthread_attr_getstack(&attr, &low, &size) == 0) {
    stack.low = reinterpret_cast<std::uintptr_t>(low);
    stack.high = stack.low + size;
  }
  pthread_attr_destroy(&attr);
  return stack;
}

std::size_t page_size() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// Below every stack this file maps lies a range that may not be touched, so that running
// out of it faults at once rather than writing over whatever is mapped below. It is wider
// than a page because code built without stack probes may move the stack pointer by a
// large frame at once.
constexpr std::size_t kGuardBytes = std::size_t{64} << 10;

// A stack mapped for calls that need more room than their thread has: its pages take memory
// only once touched, and it stays mapped for the thread's next such call.
class SpareStack {
 public:
  SpareStack() = default;
  SpareStack(const SpareStack&) = delete;
  SpareStack& operator=(const SpareStack&) = delete;
  ~SpareStack() { unmap(); }

  // The usable bytes, at least `size` of them, mapped now unless they were already; false
  // when the memory could not be mapped.
  bool reserve(std::size_t size) {
    const std::size_t page = page_size();
    size = (size + page - 1) / page * page;
    if (size <= usable_) return true;
    unmap();
    const std::size_t guard = (kGuardBytes + page - 1) / page * page;
    void* map = mmap(nullptr, guard + size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (map == MAP_FAILED) return false;
    if (mprotect(map, guard, PROT_NONE) != 0) {
      munmap(map, guard + size);
      return false;
    }
    map_ = map;
    mapped_ = guard + size;
    usable_ = size;
    return true;
  }
  void* low() const { return static_cast<char*>(map_) + (mapped_ - usable_); }
  std::size_t size() const { return usable_; }

  bool busy = false;

 private:
  void unmap() {
    if (map_ != nullptr) munmap(map_, mapped_);
    map_ = nullptr;
    mapped_ = usable_ = 0;
  }

  void* map_ = nullptr;
  std::size_t mapped_ = 0;
  std::size_t usable_ = 0;
};
thread_local SpareStack t_spare;

struct ThreadStart {
  StackCall fn;
  void* arg;
};

void* thread_start(void* data) {
  const ThreadStart& start = *static_cast<const ThreadStart*>(data);
  start.fn(start.arg);
  return nullptr;
}

}  // namespace

std::size_t stack_room() {
  if (!t_stack.known) t_stack = find_thread_stack();
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here <= t_stack.low || here > t_stack.high) return 0;
  return here - t_stack.low;
}

bool call_on_thread_stack(void* low, std::size_t size, StackCall fn, void* arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  ThreadStart start{fn, arg};
  pthread_t thread;
  int made = pthread_attr_setstack(&attr, low, size);
  if (made == 0) made = pthread_create(&thread, &attr, thread_start, &start);
  pthread_attr_destroy(&attr);
  if (made != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

#if defined(__x86_64__) && defined(__linux__)

namespace {

// What the call on the other stack needs, and where the caller's stack lies so that the
// address sanitizer can be told of the way back.
struct Switch {
  StackCall fn;
  void* arg;
  const void* caller_bottom;
  std::size_t caller_size;
};

}  // namespace

extern "C" {

// Calls entry(data) with the stack pointer at top, then puts the caller's stack back. The
// frame pointer keeps the caller's stack pointer, and the unwind notes say so, so that a
// debugger or the sanitizers' unwinder can walk from the other stack back to the caller.
void vel_call_with_stack_top(void* data, void (*entry)(void*) noexcept, void* top);
asm(R"(
  .text
  .p2align 4
  .globl vel_call_with_stack_top
  .hidden vel_call_with_stack_top
  .type vel_call_with_stack_top, @function
vel_call_with_stack_top:
  .cfi_startproc
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  movq %rdx, %rsp
  callq *%rsi
  movq %rbp, %rsp
  .cfi_def_cfa_register %rsp
  popq %rbp
  .cfi_def_cfa_offset 8
  .cfi_restore %rbp
  retq
  .cfi_endproc
  .size vel_call_with_stack_top, .-vel_call_with_stack_top
)");

// The first frame on the other stack.
static void vel_stack_entry(void* data) noexcept {
  Switch& call = *static_cast<Switch*>(data);
#ifdef VEL_ADDRESS_SANITIZER
  __sanitizer_finish_switch_fiber(nullptr, &call.caller_bottom, &call.caller_size);
#endif
  call.fn(call.arg);
#ifdef VEL_ADDRESS_SANITIZER
  // Nothing is left on this stack to come back to: its fake frames can go.
  __sanitizer_start_switch_fiber(nullptr, call.caller_bottom, call.caller_size);
#endif
}

}  // extern "C"

bool call_on_stack(void* low, std::size_t size, StackCall fn, void* arg) {
  Switch call{fn, arg, nullptr, 0};
#ifdef VEL_ADDRESS_SANITIZER
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, low, size);
#endif
  vel_call_with_stack_top(&call, vel_stack_entry, static_cast<char*>(low) + size);
#ifdef VEL_ADDRESS_SANITIZER
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
  return true;
}

#else

// Other processors have no switch of their own here yet: the call runs on a thread made on
// the stack, which costs a thread's start for each call that needs more room than its
// caller's thread has.
bool call_on_stack(void* low, std::size_t size, StackCall fn, void* arg) {
  return call_on_thread_stack(low, size, fn, arg);
}

#endif

bool call_with_stack_room(std::size_t room, StackCall fn, void* arg) {
  if (stack_room() >= room) {
    fn(arg);
    return true;
  }
  // A call from a function already running on the thread's spare stack gets one of its own
  // for as long as it runs.
  SpareStack one_off;
  SpareStack& stack = t_spare.busy ? one_off : t_spare;
  if (!stack.reserve(room)) return false;
  stack.busy = true;
  const bool ran = call_on_stack(stack.low(), stack.size(), fn, arg);
  stack.busy = false;
  return ran;
}

}  // namespace vel
