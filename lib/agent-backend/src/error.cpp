/*
 * Gives the backend's and the commands' error variants their texts. In both classes to_string is
 * the message to read and debug wraps the inner error in a label that names its kind.
 * to_agent_error reduces a BackendError to an AgentError, and to_json puts a CommandError's
 * message and kind into one object. The visitors list the alternatives one by one, so an
 * alternative with no matching lambda does not compile.
 */
#include "agent_backend/error.hpp"

#include "base/overloaded.hpp"
#include "base/quote.hpp"
#include "json/writer.hpp"

namespace agent_backend {

// An API error has its own conversion and an AgentError passes through unchanged. The rest become
// "unexpected", carrying both the debug text and the message so that the kind is not lost.
AgentError to_agent_error(const BackendError& e) {
  if (const auto* api = e.get<service_api::SessionApiError>()) return AgentError::from_api_error(*api);
  if (const auto* agent = e.get<AgentError>()) return *agent;
  return AgentError::unexpected(e.debug(), e.to_string());
}

std::string BackendError::to_string() const {
  return std::visit(base::Overloaded{
                        [](const service_api::SessionApiError& e) { return e.to_string(); },
                        [](const content::ContentError& e) { return e.to_string(); },
                        [](const AgentError& e) { return e.description(); },
                        [](const SessionNotFound& e) { return "session not found: " + e.id; },
                        [](const InvalidStreamUrl& e) { return "invalid session url - " + e.url; },
                        [](const service_records::ItemCfgError& e) { return e.to_string(); },
                    },
                    value());
}

// The labels are not always the type names: a SessionApiError is shown as DrmSession, a
// ContentError as Content.
std::string BackendError::debug() const {
  return std::visit(
      base::Overloaded{
          [](const service_api::SessionApiError& e) { return "DrmSession(" + e.debug() + ")"; },
          [](const content::ContentError& e) { return "Content(" + e.debug() + ")"; },
          [](const AgentError& e) { return "Agent(" + e.debug() + ")"; },
          [](const SessionNotFound& e) { return "SessionNotFound(Id(" + base::debug_quote(e.id) + "))"; },
          [](const InvalidStreamUrl& e) { return "InvalidStreamUrl(" + base::debug_quote(e.url) + ")"; },
          [](const service_records::ItemCfgError& e) { return "ItemCfg(" + e.debug() + ")"; },
      },
      value());
}

// std::visit needs one return type from all the lambdas, hence the explicit std::string around the
// literal, which would otherwise be a const char*.
std::string CommandError::to_string() const {
  return std::visit(base::Overloaded{
                        [](const UrlParse& e) { return std::string(e.error.to_string()); },
                        [](const Utf8& e) { return e.text; },
                        [](const Base64Decode& e) { return e.text; },
                        [](const JsonParse& e) { return e.error.to_string(); },
                        [](const AgentError& e) { return e.description(); },
                        [](const BadRequest&) { return std::string("Bad request"); },
                    },
                    value());
}

// An AgentError is labelled Backend here but Agent in BackendError::debug.
std::string CommandError::debug() const {
  return std::visit(
      base::Overloaded{
          [](const UrlParse& e) { return "UrlParse(" + base::debug_quote(e.error.to_string()) + ")"; },
          [](const Utf8& e) { return "Utf8(" + base::debug_quote(e.text) + ")"; },
          [](const Base64Decode& e) { return "Base64Decode(" + base::debug_quote(e.text) + ")"; },
          [](const JsonParse& e) { return "JsonParse(" + base::debug_quote(e.error.to_string()) + ")"; },
          [](const AgentError& e) { return "Backend(" + e.debug() + ")"; },
          [](const BadRequest&) { return std::string("BadRequest"); },
      },
      value());
}

// For an AgentError the type is its own debug text, without the Backend(...) that debug() would
// put around it. A BadRequest gives {"message":"Bad request","type":"BadRequest"}.
std::string CommandError::to_json() const {
  const auto* agent = get<AgentError>();
  json::Writer w;
  w.begin_object();
  w.key("message");
  w.string(to_string());
  w.key("type");
  w.string(agent ? agent->debug() : debug());
  w.end_object();
  return std::move(w).str();
}

}  // namespace agent_backend
