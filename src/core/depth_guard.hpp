#pragma once
// The depth counter of the writers that recurse over the tree.

namespace vel {

/// Counts one level of nesting on a counter for as long as it lives; too_deep() tells when
/// the count has passed Limit, and the caller then leaves that level out.
template <int Limit>
class DepthGuard {
 public:
  explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  ~DepthGuard() { --depth_; }
  bool too_deep() const { return depth_ > Limit; }

 private:
  int& depth_;
};

}  // namespace vel
