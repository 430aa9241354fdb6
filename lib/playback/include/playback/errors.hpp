// The errors of the playback session layer: AgentError, which the player's commands receive and
// which a session records, and SessionError, the error of the layer's own operations.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/format.hpp"
#include "base/variant_error.hpp"
#include "content/error.hpp"
#include "service_api/api_error.hpp"
#include "service_records/item_cfg.hpp"

namespace playback {

namespace agent_errors {

struct Unauthorized {
  static constexpr std::string_view kName = "Unauthorized";
  std::string description;
  friend bool operator==(const Unauthorized&, const Unauthorized&) = default;
};
struct SessionNotFound {
  static constexpr std::string_view kName = "SessionNotFound";
  std::string description;
  friend bool operator==(const SessionNotFound&, const SessionNotFound&) = default;
};
struct SessionClosed {
  static constexpr std::string_view kName = "SessionClosed";
  std::string description;
  friend bool operator==(const SessionClosed&, const SessionClosed&) = default;
};
struct Network {
  static constexpr std::string_view kName = "Network";
  std::string description;
  friend bool operator==(const Network&, const Network&) = default;
};
struct Unexpected {
  static constexpr std::string_view kName = "Unexpected";
  std::string name;
  std::string description;
  friend bool operator==(const Unexpected&, const Unexpected&) = default;
};

}  // namespace agent_errors

class AgentError : public base::VariantError<agent_errors::Unauthorized, agent_errors::SessionNotFound,
                                             agent_errors::SessionClosed, agent_errors::Network,
                                             agent_errors::Unexpected> {
 public:
  using VariantError::VariantError;
  using Unauthorized = agent_errors::Unauthorized;
  using SessionNotFound = agent_errors::SessionNotFound;
  using SessionClosed = agent_errors::SessionClosed;
  using Network = agent_errors::Network;
  using Unexpected = agent_errors::Unexpected;

  static AgentError unauthorized(std::string description) { return Unauthorized{std::move(description)}; }
  static AgentError session_not_found(std::string description) {
    return SessionNotFound{std::move(description)};
  }
  static AgentError session_closed(std::string description) { return SessionClosed{std::move(description)}; }
  static AgentError network(std::string description) { return Network{std::move(description)}; }
  static AgentError unexpected(std::string name, std::string description) {
    return Unexpected{std::move(name), std::move(description)};
  }
  // The recorded form of a failed service request.
  static AgentError from_api_error(const service_api::SessionApiError& error);

  // The `name` of Unexpected; empty for the other kinds.
  const std::string& name() const;
  const std::string& description() const;

  // The description alone.
  const std::string& to_string() const { return description(); }
  // Unexpected { name: "...", description: "..." }, Network { description: "..." }, ...
  std::string debug() const;
  // What a page receives: {"name": the variant (Unexpected's own name), "message": the description}.
  std::string to_json() const;
};

namespace session_errors {

struct SessionNotFound {
  std::string id;
};
struct InvalidStreamUrl {
  std::string url;
};

}  // namespace session_errors

class SessionError
    : public base::VariantError<session_errors::SessionNotFound, session_errors::InvalidStreamUrl, AgentError,
                                service_api::SessionApiError, content::ContentError,
                                service_records::ItemCfgError> {
 public:
  using VariantError::VariantError;
  using SessionNotFound = session_errors::SessionNotFound;
  using InvalidStreamUrl = session_errors::InvalidStreamUrl;

  static SessionError session_not_found(std::string id) { return SessionNotFound{std::move(id)}; }
  static SessionError invalid_stream_url(std::string url) { return InvalidStreamUrl{std::move(url)}; }
  static SessionError agent(AgentError e) { return e; }
  static SessionError drm_session(service_api::SessionApiError e) { return e; }
  static SessionError content(content::ContentError e) { return e; }
  static SessionError item_cfg(service_records::ItemCfgError e) { return e; }

  // "session not found: {id}", "invalid session url - {url}", or the inner error's text.
  std::string to_string() const;
  // SessionNotFound(Id("id")), InvalidStreamUrl("url"), Agent(...), DrmSession(...), Content(...),
  // ItemCfg(...).
  std::string debug() const;
  // The form the commands hand to the page.
  AgentError to_agent_error() const;
};

}  // namespace playback
