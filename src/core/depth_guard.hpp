#pragma once
// The one rule every recursive writer applies to its nesting.

namespace vel {

/// Counts one level of nesting in `depth` for as long as it lives; too_deep() tells whether
/// that level lies beyond `limit`.
class DepthGuard {
 public:
  DepthGuard(int& depth, int limit) : depth_(depth), limit_(limit) { ++depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  ~DepthGuard() { --depth_; }
  bool too_deep() const { return depth_ > limit_; }

 private:
  int& depth_;
  int limit_;
};

}  // namespace vel
