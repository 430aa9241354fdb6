/*
 * Turns a session API error, a variant of five kinds, into text in two forms: a sentence for
 * people, and a debug form that names the kind and quotes its strings. Both visit the variant with
 * one lambda per kind, so a new kind does not compile until each form handles it.
 */
#include "service_api/api_error.hpp"

#include "base/overloaded.hpp"
#include "base/quote.hpp"

namespace service_api {

std::string SessionApiError::to_string() const {
  return std::visit(
      base::Overloaded{
          [](const Unauthorized& e) { return fmt::format("Unauthorized: {}", e.message); },
          [](const Other& e) { return fmt::format("Other error: name={} message='{}'", e.name, e.message); },
          [](const SessionNotFound&) { return std::string("Session not found"); },
          [](const SessionClosed&) { return std::string("Session closed"); },
          [](const Transport& e) { return e.to_string(); },
      },
      value());
}

std::string SessionApiError::debug() const {
  return std::visit(base::Overloaded{
                        [](const Unauthorized& e) {
                          // Doubled braces are how fmt writes a literal brace. A message of
                          // expired gives Unauthorized { message: "expired" }, where the quotes
                          // come from debug_quote.
                          return fmt::format("Unauthorized {{ message: {} }}", base::debug_quote(e.message));
                        },
                        [](const Other& e) {
                          return fmt::format("Other {{ name: {}, message: {} }}", base::debug_quote(e.name),
                                             base::debug_quote(e.message));
                        },
                        [](const SessionNotFound&) { return std::string("SessionNotFound"); },
                        [](const SessionClosed&) { return std::string("SessionClosed"); },
                        [](const Transport& e) { return fmt::format("Transport({})", e.debug()); },
                    },
                    value());
}

}  // namespace service_api
