/*
 * Turns playback errors into display text, debug text and JSON, and maps one error type onto
 * another. Both error types are variants read through std::visit; the kinds of AgentError share a
 * description, and Unexpected also carries a name of its own. SessionError gathers failures of
 * several layers and is reduced to an AgentError by to_agent_error(), which uses from_api_error()
 * for service failures and the debug and display texts for those without a mapping.
 */
#include "playback/errors.hpp"

#include <fmt/format.h>

#include "base/overloaded.hpp"
#include "base/quote.hpp"
#include "json/writer.hpp"

namespace playback {

// Tests the kinds one by one; a kind not named here ends up as a network error carrying its full
// text. Other with name "Quota" and message "limit" becomes Unexpected with name "Quota" and
// description "Unexpected session response: limit".
AgentError AgentError::from_api_error(const service_api::SessionApiError& error) {
  using E = service_api::SessionApiError;
  if (auto* e = error.get<E::Unauthorized>()) return unauthorized(e->message);
  if (auto* e = error.get<E::Other>())
    return unexpected(e->name, "Unexpected session response: " + e->message);
  if (error.is<E::SessionNotFound>()) return session_not_found("Session not found");
  if (error.is<E::SessionClosed>()) return session_closed("Session closed");
  return network(error.to_string());
}

const std::string& AgentError::name() const {
  // Static, because the function returns a reference and needs a string that outlives the call
  // when the error has no name.
  static const std::string kNone;
  const auto* unexpected = get<Unexpected>();
  return unexpected ? unexpected->name : kNone;
}

const std::string& AgentError::description() const {
  // The explicit return type matters: without it the lambda would return a copy, and the caller
  // would get a reference to a destroyed temporary.
  return std::visit([](const auto& e) -> const std::string& { return e.description; }, value());
}

std::string AgentError::debug() const {
  // Handled before the general visitor, which prints only the kind and the description and would
  // lose the name.
  if (const auto* e = get<Unexpected>()) {
    return fmt::format("Unexpected {{ name: {}, description: {} }}", base::debug_quote(e->name),
                       base::debug_quote(e->description));
  }
  return std::visit(
      [](const auto& e) {
        return fmt::format("{} {{ description: {} }}", e.kName, base::debug_quote(e.description));
      },
      value());
}

std::string AgentError::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("name");
  // Unexpected is written under the name it carries, other kinds under their fixed kName. The view
  // points into this error, so nothing is copied.
  w.string(is<Unexpected>() ? std::string_view(name())
                            : std::visit([](const auto& e) { return e.kName; }, value()));
  w.key("message");
  w.string(description());
  w.end_object();
  return std::move(w).str();
}

std::string SessionError::to_string() const {
  // std::visit needs a match for every alternative, so a new kind of error must be handled both
  // here and in debug().
  return std::visit(base::Overloaded{
                        [](const SessionNotFound& e) { return "session not found: " + e.id; },
                        [](const InvalidStreamUrl& e) { return "invalid session url - " + e.url; },
                        [](const AgentError& e) { return e.to_string(); },
                        [](const service_api::SessionApiError& e) { return e.to_string(); },
                        [](const content::ContentError& e) { return e.to_string(); },
                        [](const service_records::ItemCfgError& e) { return e.to_string(); },
                    },
                    value());
}

std::string SessionError::debug() const {
  return std::visit(
      base::Overloaded{
          [](const SessionNotFound& e) { return "SessionNotFound(Id(" + base::debug_quote(e.id) + "))"; },
          [](const InvalidStreamUrl& e) { return "InvalidStreamUrl(" + base::debug_quote(e.url) + ")"; },
          [](const AgentError& e) { return "Agent(" + e.debug() + ")"; },
          [](const service_api::SessionApiError& e) { return "DrmSession(" + e.debug() + ")"; },
          [](const content::ContentError& e) { return "Content(" + e.debug() + ")"; },
          [](const service_records::ItemCfgError& e) { return "ItemCfg(" + e.debug() + ")"; },
      },
      value());
}

AgentError SessionError::to_agent_error() const {
  if (auto* e = get<AgentError>()) return *e;
  if (auto* e = get<service_api::SessionApiError>()) return AgentError::from_api_error(*e);
  // Errors with no mapping keep their debug text as the name: a SessionNotFound with id "abc" gets
  // the description "session not found: abc".
  return AgentError::unexpected(debug(), to_string());
}

}  // namespace playback
