#include "base/overloaded.hpp"
#include "base/quote.hpp"
#include "agent_backend/error.hpp"

#include "json/writer.hpp"

namespace agent_backend {
namespace {

std::string_view kind_name(AgentError::Kind kind) {
  switch (kind) {
    case AgentError::Kind::SessionNotFound: return "SessionNotFound";
    case AgentError::Kind::SessionClosed: return "SessionClosed";
    case AgentError::Kind::Unauthorized: return "Unauthorized";
    case AgentError::Kind::Network: return "Network";
    case AgentError::Kind::Unexpected: return "Unexpected";
  }
  return "Unexpected";
}

}  // namespace

std::string AgentError::debug() const {
  std::string out(kind_name(kind_));
  out += " { ";
  if (kind_ == Kind::Unexpected) out += "name: " + base::debug_quote(name_) + ", ";
  out += "description: " + base::debug_quote(description_) + " }";
  return out;
}

AgentError AgentError::from_session_api(const service_api::SessionApiError& e) {
  using E = service_api::SessionApiError;
  if (const auto* u = e.get<E::Unauthorized>()) return AgentError(Kind::Unauthorized, u->message);
  if (const auto* o = e.get<E::Other>()) {
    return AgentError(Kind::Unexpected, "Unexpected session response: " + o->message, o->name);
  }
  if (e.is<E::SessionNotFound>()) return AgentError(Kind::SessionNotFound, e.to_string());
  if (e.is<E::SessionClosed>()) return AgentError(Kind::SessionClosed, e.to_string());
  return AgentError(Kind::Network, e.to_string());
}

AgentError AgentError::from_backend(const BackendError& e) {
  if (const auto* api = e.get<service_api::SessionApiError>()) return from_session_api(*api);
  if (const auto* agent = e.get<AgentError>()) return *agent;
  return AgentError(Kind::Unexpected, e.to_string(), e.debug());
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
                    value_);
}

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
      value_);
}

std::string CommandError::to_string() const {
  return std::visit(base::Overloaded{
                        [](const UrlParse& e) { return std::string(e.error.to_string()); },
                        [](const Utf8& e) { return e.text; },
                        [](const Base64Decode& e) { return e.text; },
                        [](const JsonParse& e) { return e.error.to_string(); },
                        [](const AgentError& e) { return e.description(); },
                        [](const BadRequest&) { return std::string("Bad request"); },
                    },
                    value_);
}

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
      value_);
}

std::string CommandError::to_json() const {
  const auto* agent = std::get_if<AgentError>(&value_);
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
