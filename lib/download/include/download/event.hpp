// The download manager's events and their JSON form.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "download/item.hpp"
#include "download/item_id.hpp"
#include "json/record.hpp"
#include "json/variant.hpp"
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

// A canceled download's item in its page form. Written only (`read` is never defined).
struct CanceledItemCodec {
  [[nodiscard]] static json::Result<Item> read(json::Reader& r);
  static void write(json::Writer& w, const Item& item) { write_item(w, item); }
};
// A failed download's error as its message. Written only (`read` is never defined).
struct ErrorTextCodec {
  [[nodiscard]] static json::Result<std::shared_ptr<const DownloadError>> read(json::Reader& r);
  static void write(json::Writer& w, const std::shared_ptr<const DownloadError>& error) {
    w.string(error ? error->to_string() : std::string());
  }
};

}  // namespace download

// Every download event as the pages hear of it on the local server's event channel:
// {"type":"download","name":"Downloading","id":7,"downloaded":10,"filesize":20}.
template <>
struct json::Variants<download::DownloadEvent> {
  static constexpr std::string_view name = "DownloadEvent";
  static constexpr json::MessageKind kind{"type", "download"};
  static constexpr std::string_view tag = "name";
  static constexpr auto value = std::tuple{
      json::alternative<download::event::Added>("Added"),
      json::alternative<download::event::Removed>("Removed"),
      json::alternative<download::event::Pending>("Pending"),
      json::alternative<download::event::Started>("Started"),
      json::alternative<download::event::Resumed>("Resumed"),
      json::alternative<download::event::Paused>("Paused"),
      json::alternative<download::event::Completed>("Completed"),
      json::alternative<download::event::Canceled>("Canceled"),
      json::alternative<download::event::Failed>("Failed"),
      json::alternative<download::event::Downloading>("Downloading"),
  };
};

// The events that carry only the item's id.
template <class E>
  requires std::same_as<E, download::event::Added> || std::same_as<E, download::event::Removed> ||
           std::same_as<E, download::event::Pending> || std::same_as<E, download::event::Started> ||
           std::same_as<E, download::event::Resumed> || std::same_as<E, download::event::Paused> ||
           std::same_as<E, download::event::Completed>
struct json::Fields<E> {
  static constexpr auto value = std::tuple{json::field("id", &E::id)};
};
template <>
struct json::Fields<download::event::Canceled> {
  using T = download::event::Canceled;
  static constexpr auto value = std::tuple{
      json::field("id", &T::id),
      json::field("item", &T::item).with_codec(download::CanceledItemCodec{}),
  };
};
template <>
struct json::Fields<download::event::Failed> {
  using T = download::event::Failed;
  static constexpr auto value = std::tuple{
      json::field("id", &T::id),
      json::field("error", &T::error).with_codec(download::ErrorTextCodec{}),
  };
};
template <>
struct json::Fields<download::event::Downloading> {
  using T = download::event::Downloading;
  static constexpr auto value = std::tuple{
      json::field("id", &T::id),
      json::field("downloaded", &T::downloaded),
      json::field("filesize", &T::filesize),
  };
};
