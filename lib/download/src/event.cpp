#include "download/event.hpp"

#include "base/overloaded.hpp"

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

std::string_view event_name(const DownloadEvent& event) {
  static constexpr std::string_view kNames[] = {"Added",  "Removed",   "Pending",  "Started", "Resumed",
                                                "Paused", "Completed", "Canceled", "Failed",  "Downloading"};
  return kNames[event.index()];
}

ItemId event_item_id(const DownloadEvent& event) {
  return std::visit([](const auto& e) { return e.id; }, event);
}

void serialize_download_event(const DownloadEvent& event, json::Writer& w) {
  w.key("name");
  w.string(event_name(event));
  w.key("id");
  w.i64(event_item_id(event).value);
  std::visit(base::Overloaded{
                 [&](const event::Canceled& e) {
                   w.key("item");
                   write_item(w, e.item);
                 },
                 [&](const event::Failed& e) {
                   w.key("error");
                   w.string(e.error ? e.error->to_string() : std::string());
                 },
                 [&](const event::Downloading& e) {
                   w.key("downloaded");
                   w.u64(e.downloaded);
                   w.key("filesize");
                   w.u64(e.filesize);
                 },
                 [](const auto&) {},
             },
             event);
}

}  // namespace download
