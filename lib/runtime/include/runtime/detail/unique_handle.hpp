#pragma once
// The body of a handle that alone holds its side of a shared state (a sender, a receiver, a
// held permit): it moves and never copies, holds nothing once moved from, and lets its side go
// exactly once, through `Handle::let_go(State&)`: when destroyed, when assigned over, or when
// the handle calls `let_go_now()`.

#include <memory>
#include <utility>

namespace runtime::detail {

template <class Handle, class State>
class UniqueHandle {
 public:
  UniqueHandle(UniqueHandle&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      let_go_now();
      state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
  }
  ~UniqueHandle() { let_go_now(); }

 protected:
  explicit UniqueHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void let_go_now() {
    if (auto state = std::exchange(state_, nullptr)) Handle::let_go(*state);
  }

  std::shared_ptr<State> state_;
};

}  // namespace runtime::detail
