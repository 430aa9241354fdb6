// The id of a registered event listener and the failures of (un)subscribing, apart from the
// registry so that error faces need not include the async runtime.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/format.hpp"
#include "base/strong_id.hpp"

namespace runtime {

struct EventListenerIdTag {
  static constexpr std::string_view kName = "EventListenerId";
};
// The id of a registered listener. Display: "3"; debug: "EventListenerId(3)".
using EventListenerId = base::StrongId<EventListenerIdTag, std::uint64_t>;

class ListenerError {
 public:
  struct NotFound {
    EventListenerId id;
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  // Called from a listener's task during a dispatch, where it would never be answered.
  struct CalledFromListener {
    friend bool operator==(const CalledFromListener&, const CalledFromListener&) = default;
  };
  using Variant = std::variant<NotFound, CalledFromListener>;

  template <class T>
  requires std::constructible_from<Variant, T&&> ListenerError(T&& value)
      : value_(std::forward<T>(value)) {}  // NOLINT

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }

  // "event listener not found (id: 3)", "listener registry called from one of its listeners".
  std::string to_string() const;
  // "EventListenerNotFound(EventListenerId(3))", "CalledFromListener".
  std::string debug() const;

  friend bool operator==(const ListenerError&, const ListenerError&) = default;

 private:
  Variant value_;
};

}  // namespace runtime
