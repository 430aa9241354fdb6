/*
 * Gives a content event its name and its JSON; write_event_members leaves the braces to its
 * caller, as to_json shows.
 */
#include "content/event.hpp"

namespace content {

std::string_view ContentEvent::name() const { return json::enum_name(kind); }

void write_event_members(json::Writer& w, const ContentEvent& event) { json::write_members(w, event); }

std::string to_json(const ContentEvent& event) {
  json::Writer w;
  w.begin_object();
  write_event_members(w, event);
  w.end_object();
  return std::move(w).str();
}

}  // namespace content
