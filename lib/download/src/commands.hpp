// The requests the manager hands its command loop, each with the sender of its reply.
#pragma once

#include <expected>
#include <optional>
#include <variant>
#include <vector>

#include "download/item.hpp"
#include "download/item_id.hpp"
#include "download/metadata.hpp"
#include "download/queue_error.hpp"
#include "runtime/oneshot.hpp"
#include "url/url.hpp"

namespace download {

namespace command {
template <class T>
using Reply = runtime::OneshotSender<std::expected<T, QueueError>>;

struct Add {
  url::Url url;
  Metadata metadata;
  Reply<ItemId> reply;
};
struct Remove {
  ItemId id;
  Reply<Item> reply;
};
struct Resume {
  ItemId id;
  Reply<void> reply;
};
struct Pause {
  ItemId id;
  Reply<void> reply;
};
struct Get {
  ItemId id;
  Reply<std::optional<Item>> reply;
};
struct List {
  Reply<std::vector<Item>> reply;
};
}  // namespace command

using DownloadCommand =
    std::variant<command::Add, command::Remove, command::Resume, command::Pause, command::Get, command::List>;

}  // namespace download
