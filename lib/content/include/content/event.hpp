#pragma once

#include <string>
#include <string_view>

#include "content/ids.hpp"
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

// The event's own JSON object: {"name":"Removed","id":7}.
std::string to_json(const ContentEvent& event);

}  // namespace content
