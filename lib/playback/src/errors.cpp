#include "playback/errors.hpp"

#include "json/writer.hpp"
#include "log/log.hpp"

namespace playback {
namespace {

std::string_view kind_name(AgentError::Kind kind) {
  switch (kind) {
    case AgentError::Kind::Unauthorized: return "Unauthorized";
    case AgentError::Kind::SessionNotFound: return "SessionNotFound";
    case AgentError::Kind::SessionClosed: return "SessionClosed";
    case AgentError::Kind::Network: return "Network";
    case AgentError::Kind::Unexpected: return "Unexpected";
  }
  return "Unexpected";
}

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

AgentError AgentError::from_api_error(const service_api::SessionApiError& error) {
  using E = service_api::SessionApiError;
  if (auto* e = error.get<E::Unauthorized>()) return unauthorized(e->message);
  if (auto* e = error.get<E::Other>())
    return unexpected(e->name, "Unexpected session response: " + e->message);
  if (error.is<E::SessionNotFound>()) return session_not_found("Session not found");
  if (error.is<E::SessionClosed>()) return session_closed("Session closed");
  return network(error.to_string());
}

std::string AgentError::debug() const {
  if (kind_ == Kind::Unexpected)
    return fmt::format("Unexpected {{ name: {}, description: {} }}", logging::detail::quote(name_),
                       logging::detail::quote(description_));
  return fmt::format("{} {{ description: {} }}", kind_name(kind_), logging::detail::quote(description_));
}

std::string AgentError::to_json() const {
  json::Writer w;
  w.begin_object();
  w.key("name");
  w.string(kind_ == Kind::Unexpected ? std::string_view(name_) : kind_name(kind_));
  w.key("message");
  w.string(description_);
  w.end_object();
  return std::move(w).str();
}

std::string SessionError::to_string() const {
  return std::visit(Overload{
                        [](const SessionNotFound& e) { return "session not found: " + e.id; },
                        [](const InvalidStreamUrl& e) { return "invalid session url - " + e.url; },
                        [](const AgentError& e) { return e.to_string(); },
                        [](const service_api::SessionApiError& e) { return e.to_string(); },
                        [](const content::ContentError& e) { return e.to_string(); },
                    },
                    value_);
}

std::string SessionError::debug() const {
  return std::visit(
      Overload{
          [](const SessionNotFound& e) { return "SessionNotFound(" + logging::detail::quote(e.id) + ")"; },
          [](const InvalidStreamUrl& e) { return "InvalidStreamUrl(" + logging::detail::quote(e.url) + ")"; },
          [](const AgentError& e) { return "Agent(" + e.debug() + ")"; },
          [](const service_api::SessionApiError& e) { return "DrmSession(" + e.debug() + ")"; },
          [](const content::ContentError& e) { return "Content(" + e.debug() + ")"; },
      },
      value_);
}

AgentError SessionError::to_agent_error() const {
  if (auto* e = get<AgentError>()) return *e;
  if (auto* e = get<service_api::SessionApiError>()) return AgentError::from_api_error(*e);
  return AgentError::unexpected(debug(), to_string());
}

}  // namespace playback
