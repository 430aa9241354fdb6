/*
 * Compiles the top-level page rules with WebKit's asynchronous filter store and passes the filter,
 * or an error text, to the caller's callback. The callback travels on the heap from the save call
 * to its completion, which frees it.
 */
#include "gtk/top_frame_filter.hpp"

#include <memory>

#include <fmt/format.h>

#include "state/private_dir.hpp"

namespace desktop::shell {
namespace {

constexpr const char* kIdentifier = "top-frame";

void on_saved(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<FilterReady> ready(static_cast<FilterReady*>(data));
  GError* error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  // Drops the reference made when the store was created; it was kept until the save finished.
  g_object_unref(store);
  if (!filter) {
    std::string message =
        fmt::format("cannot compile the top-level page filter: {}", error ? error->message : "");
    g_clear_error(&error);
    (*ready)(std::unexpected(std::move(message)));
    return;
  }
  (*ready)(filter);
}

}  // namespace

void compile_top_frame_filter(const std::filesystem::path& folder, const std::string& rules,
                              FilterReady ready) {
  if (auto made = make_private_dir(folder); !made) {
    // This failure is reported before the function returns, not later from the main loop.
    ready(std::unexpected(made.error()));
    return;
  }
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(folder.c_str());
  // Copies the rules, so the caller's string need not outlive the asynchronous save.
  GBytes* source = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(store, kIdentifier, source, nullptr, on_saved,
                                        new FilterReady(std::move(ready)));
  g_bytes_unref(source);
}

}  // namespace desktop::shell
