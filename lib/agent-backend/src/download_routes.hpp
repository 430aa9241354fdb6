/*
 * Each handler is a coroutine that keeps only a reference to the state, so the state must outlive
 * the request. A failure of the manager that a handler does not pass over becomes an empty 500.
 */
#pragma once

// The download routes: add a download, list the queue, read one item, pause, resume and remove
// items, all through the backend state's download manager.

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "agent_backend/inputs.hpp"
#include "http_server/response.hpp"

namespace agent_backend {

class AppState;

// Answers 201 once queued; a file URL gets 422.
boost::asio::awaitable<http_server::Response> add_download_handler(AppState& state, http_server::Request req,
                                                                   DownloadInput input);
boost::asio::awaitable<http_server::Response> list_downloads_handler(AppState& state,
                                                                     http_server::Request req);
// An id that names no item gives 200 with the JSON null, not an error.
boost::asio::awaitable<http_server::Response> get_download_handler(AppState& state, http_server::Request req,
                                                                   std::int64_t id);
// Items that are missing or in the wrong state are skipped; over 1000 ids gets 413 before any is
// changed.
boost::asio::awaitable<http_server::Response> pause_download_handler(AppState& state,
                                                                     http_server::Request req,
                                                                     PauseInput input);
boost::asio::awaitable<http_server::Response> resume_download_handler(AppState& state,
                                                                      http_server::Request req,
                                                                      ResumeInput input);
// Stops at the first id that fails; items before it stay removed.
boost::asio::awaitable<http_server::Response> remove_download_handler(AppState& state,
                                                                      http_server::Request req,
                                                                      RemoveInput input);

}  // namespace agent_backend
