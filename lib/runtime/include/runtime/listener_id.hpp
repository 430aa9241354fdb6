// The id of a registered event listener and the failures of (un)subscribing, apart from the
// registry so that error faces need not include the async runtime.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/strong_id.hpp"
#include "base/variant_error.hpp"

namespace runtime {

struct EventListenerIdTag {
  static constexpr std::string_view kName = "EventListenerId";
};
// The id of a registered listener. Display: "3"; debug: "EventListenerId(3)".
using EventListenerId = base::StrongId<EventListenerIdTag, std::uint64_t>;

namespace listener_errors {

struct NotFound {
  EventListenerId id;
  friend bool operator==(const NotFound&, const NotFound&) = default;
};
// Called from a listener's task during a dispatch, where it would never be answered.
struct CalledFromListener {
  friend bool operator==(const CalledFromListener&, const CalledFromListener&) = default;
};

}  // namespace listener_errors

class ListenerError
    : public base::VariantError<listener_errors::NotFound, listener_errors::CalledFromListener> {
 public:
  using VariantError::VariantError;
  using NotFound = listener_errors::NotFound;
  using CalledFromListener = listener_errors::CalledFromListener;

  // "event listener not found (id: 3)", "listener registry called from one of its listeners".
  std::string to_string() const;
  // "EventListenerNotFound(EventListenerId(3))", "CalledFromListener".
  std::string debug() const;
};

}  // namespace runtime
