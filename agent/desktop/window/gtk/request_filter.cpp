/*
 * Writes the request filter module to a folder, points the web context at that folder, and answers
 * the context's signal for each starting web process with the origins and the mark. The two
 * lookups live on the heap as long as the signal connection, so the values are read at each
 * process start rather than at setup.
 */
#include "gtk/request_filter.hpp"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "web_process/embedded.hpp"

namespace desktop::shell {
namespace {

constexpr const char* kFileName = "agent_request_filter.so";

// Owned by the signal connection, whose destroy notifier deletes it.
struct Lookups {
  TrustedLookup trusted;
  MarkLookup mark;
};

// Replaced whole (GLib writes a temporary file and renames it), so that a process starting
// meanwhile never loads half a file.
std::expected<void, std::string> write_module(const std::filesystem::path& folder) {
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0)
    return std::unexpected(fmt::format("cannot make {}: {}", folder.string(), std::strerror(errno)));
  const auto bytes = desktop::request_filter_module();
  GError* error = nullptr;
  // Mode 0600 keeps the module readable and writable by its owner alone.
  if (!g_file_set_contents_full((folder / kFileName).c_str(), reinterpret_cast<const char*>(bytes.data()),
                                static_cast<gssize>(bytes.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0600,
                                &error)) {
    std::string message = fmt::format("cannot write the request filter: {}", error ? error->message : "");
    g_clear_error(&error);
    return std::unexpected(message);
  }
  return {};
}

// Packs the texts as a GVariant of type "as". The type is given up front, so an empty vector gives
// a valid empty array. The result is a floating reference, which the enclosing tuple takes over.
GVariant* strings(const std::vector<std::string>& texts) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& text : texts) g_variant_builder_add(&builder, "s", text.c_str());
  return g_variant_builder_end(&builder);
}

void on_initialize_web_extensions(WebKitWebContext* context, gpointer data) {
  const auto& lookups = *static_cast<const Lookups*>(data);
  const TrustedOrigins* trusted = lookups.trusted ? lookups.trusted() : nullptr;
  const std::string mark = lookups.mark ? lookups.mark() : "";
  const std::vector<std::string> none;
  // The order is fixed, own origins, sites, then mark, because the receiver sees an unnamed tuple
  // of type (asass). While no list exists, both arrays are empty but the shape stays the same.
  GVariant* settings[] = {strings(trusted ? trusted->own() : none),
                          strings(trusted ? trusted->sites() : none), g_variant_new_string(mark.c_str())};
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_tuple(settings, 3));
}

}  // namespace

std::expected<void, std::string> use_request_filter(WebKitWebContext* context,
                                                    const std::filesystem::path& folder,
                                                    TrustedLookup trusted, MarkLookup mark) {
  // A failed write returns before the context is touched, so neither directory nor handler is set.
  if (auto written = write_module(folder); !written) return written;
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  g_signal_connect_data(
      context, "initialize-web-extensions", G_CALLBACK(on_initialize_web_extensions),
      new Lookups{std::move(trusted), std::move(mark)},
      [](gpointer data, GClosure*) { delete static_cast<Lookups*>(data); }, G_CONNECT_DEFAULT);
  return {};
}

}  // namespace desktop::shell
