#include "content/event.hpp"

namespace content {

std::string_view ContentEvent::name() const {
  switch (kind) {
    case Kind::Added: return "Added";
    case Kind::Removed: return "Removed";
    case Kind::Updated: return "Updated";
  }
  return {};
}

void write_event_members(json::Writer& w, const ContentEvent& event) {
  w.key("name");
  w.string(event.name());
  w.key("id");
  w.i64(event.id.value());
}

std::string to_json(const ContentEvent& event) {
  json::Writer w;
  w.begin_object();
  write_event_members(w, event);
  w.end_object();
  return std::move(w).str();
}

}  // namespace content
