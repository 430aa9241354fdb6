// The download manager's events and their JSON form.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "download/item.hpp"
#include "download/item_id.hpp"
#include "json/writer.hpp"

namespace download {

// The error that ended a download, shared by every copy of its `Failed` event.
class DownloadError {
 public:
  virtual ~DownloadError() = default;
  // The error's own message, without those of its causes.
  virtual std::string to_string() const = 0;
};

// A DownloadError that is just a message.
std::shared_ptr<const DownloadError> make_download_error(std::string message);

namespace event {
struct Added {
  ItemId id;
};
struct Removed {
  ItemId id;
};
struct Pending {
  ItemId id;
};
struct Started {
  ItemId id;
};
struct Resumed {
  ItemId id;
};
struct Paused {
  ItemId id;
};
struct Completed {
  ItemId id;
};
struct Canceled {
  ItemId id;
  Item item;
};
struct Failed {
  ItemId id;
  std::shared_ptr<const DownloadError> error;
};
struct Downloading {
  ItemId id;
  std::uint64_t downloaded = 0;
  std::uint64_t filesize = 0;
};
}  // namespace event

using DownloadEvent =
    std::variant<event::Added, event::Removed, event::Pending, event::Started, event::Resumed, event::Paused,
                 event::Completed, event::Canceled, event::Failed, event::Downloading>;

// "Added", "Removed", ..., "Downloading".
std::string_view event_name(const DownloadEvent& event);
ItemId event_item_id(const DownloadEvent& event);

// Writes the event's entries ("name", then its fields) into an object the caller has opened,
// e.g. after its own "type" entry. A `Canceled` item is written in its page form (no access
// token).
void serialize_download_event(const DownloadEvent& event, json::Writer& w);

}  // namespace download
