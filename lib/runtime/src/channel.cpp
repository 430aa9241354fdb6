/*
 * Words the reasons for a failed try_send, with a general text for other values.
 */
#include "runtime/channel.hpp"

namespace runtime {

std::string_view to_string(TrySendError error) {
  switch (error) {
    case TrySendError::Full: return "channel is full";
    case TrySendError::Closed: return "channel is closed";
  }
  return "channel send failed";
}

}  // namespace runtime
