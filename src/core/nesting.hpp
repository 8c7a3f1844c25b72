#pragma once
// The depth count that bounds a writer's recursion over a tree.

namespace vel {

/// Counts one level of nesting in depth for as long as it lives; too_deep() tells whether
/// more than limit levels are open.
class NestingGuard {
 public:
  NestingGuard(int& depth, int limit) : depth_(depth), limit_(limit) { ++depth_; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  ~NestingGuard() { --depth_; }
  bool too_deep() const { return depth_ > limit_; }

 private:
  int& depth_;
  int limit_;
};

}  // namespace vel
