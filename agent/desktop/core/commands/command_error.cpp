/*
 * Turns a command's error into the texts its page receives. The readable message and the debug
 * form each come from a visit with one lambda per alternative, so a new alternative does not
 * compile until both visits handle it; rejection_json joins the two in one object. A rejected
 * argument gets a bare JSON string instead.
 */
#include "commands/command_error.hpp"

#include <fmt/format.h>

#include "base/overloaded.hpp"
#include "base/quote.hpp"
#include "json/writer.hpp"

namespace desktop {

std::string CommandError::to_string() const {
  return std::visit(base::Overloaded{
                        [](const UrlParse& e) { return std::string(e.error.to_string()); },
                        [](const JsonParse& e) { return e.error.to_string(); },
                        [](const Backend& e) { return e.failure.description; },
                        [](const BadRequest&) { return std::string("Bad request"); },
                    },
                    value());
}

std::string CommandError::type() const {
  return std::visit(base::Overloaded{
                        [](const UrlParse& e) { return fmt::format("UrlParse({})", e.error.debug()); },
                        [](const JsonParse& e) {
                          // The URL error brings a debug form of its own, while the JSON error's
                          // plain message is quoted here to give JsonParse("...").
                          return fmt::format("JsonParse({})", base::debug_quote(e.error.to_string()));
                        },
                        [](const Backend& e) { return e.failure.debug; },
                        [](const BadRequest&) { return std::string("BadRequest"); },
                    },
                    value());
}

std::string CommandError::rejection_json() const {
  json::Writer w;
  w.begin_object();
  w.key("message");
  w.string(to_string());
  w.key("type");
  w.string(type());
  w.end_object();
  return std::move(w).str();
}

std::string argument_rejection(std::string_view key, std::string_view command, std::string_view reason) {
  json::Writer w;
  w.string(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
  return std::move(w).str();
}

}  // namespace desktop
