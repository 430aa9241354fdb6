#pragma once

#include <array>
#include <string>
#include <string_view>

#include "content/ids.hpp"
#include "json/enum.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace content {

// What happened to which row of the content library.
struct ContentEvent {
  enum class Kind { Added, Removed, Updated };

  Kind kind;
  ItemId id;

  static ContentEvent added(ItemId id) { return {Kind::Added, id}; }
  static ContentEvent removed(ItemId id) { return {Kind::Removed, id}; }
  static ContentEvent updated(ItemId id) { return {Kind::Updated, id}; }

  // "Added", "Removed", "Updated".
  std::string_view name() const;

  friend bool operator==(const ContentEvent&, const ContentEvent&) = default;
};

// Writes the event's members "name" and "id" into an object the caller has opened, so that an
// enclosing message can put its own members first.
void write_event_members(json::Writer& w, const ContentEvent& event);

// The event's members as an object of their own, without the channel's kind:
// {"name":"Removed","id":7}.
std::string to_json(const ContentEvent& event);

}  // namespace content

template <>
struct json::Enum<content::ContentEvent::Kind> {
  using enum content::ContentEvent::Kind;
  static constexpr std::array value{json::name(Added, "Added"), json::name(Removed, "Removed"),
                                    json::name(Updated, "Updated")};
};

// A content event as the pages hear of it on the local server's event channel:
// {"type":"content","name":"Removed","id":7}.
template <>
struct json::Fields<content::ContentEvent> {
  using T = content::ContentEvent;
  static constexpr std::string_view name = "ContentEvent";
  static constexpr json::MessageKind kind{"type", "content"};
  static constexpr auto value = std::tuple{json::field("name", &T::kind), json::field("id", &T::id)};
};
