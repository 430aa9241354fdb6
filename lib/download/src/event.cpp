/*
 * Wraps plain messages as shared, immutable errors and reads the name, item id and JSON members
 * out of a download event.
 */
#include "download/event.hpp"

namespace download {

namespace {

class MessageError final : public DownloadError {
 public:
  explicit MessageError(std::string message) : message_(std::move(message)) {}
  std::string to_string() const override { return message_; }

 private:
  std::string message_;
};

}  // namespace

std::shared_ptr<const DownloadError> make_download_error(std::string message) {
  return std::make_shared<const MessageError>(std::move(message));
}

std::string_view event_name(const DownloadEvent& event) { return json::variant_name(event); }

ItemId event_item_id(const DownloadEvent& event) {
  // The generic lambda compiles only while every event alternative has an id member convertible to
  // ItemId.
  return std::visit([](const auto& e) { return e.id; }, event);
}

void serialize_download_event(const DownloadEvent& event, json::Writer& w) { json::write_members(w, event); }

}  // namespace download
