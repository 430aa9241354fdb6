// The errors of the playback session layer: AgentError, which the player's commands receive and
// which a session records, and SessionError, the error of the layer's own operations.
#pragma once

#include <string>
#include <variant>

#include "base/format.hpp"

#include "content/error.hpp"
#include "service_api/api_error.hpp"

namespace playback {

class AgentError {
 public:
  enum class Kind { Unauthorized, SessionNotFound, SessionClosed, Network, Unexpected };

  static AgentError unauthorized(std::string description) {
    return {Kind::Unauthorized, {}, std::move(description)};
  }
  static AgentError session_not_found(std::string description) {
    return {Kind::SessionNotFound, {}, std::move(description)};
  }
  static AgentError session_closed(std::string description) {
    return {Kind::SessionClosed, {}, std::move(description)};
  }
  static AgentError network(std::string description) { return {Kind::Network, {}, std::move(description)}; }
  static AgentError unexpected(std::string name, std::string description) {
    return {Kind::Unexpected, std::move(name), std::move(description)};
  }
  // The recorded form of a failed service request.
  static AgentError from_api_error(const service_api::SessionApiError& error);

  Kind kind() const { return kind_; }
  // The `name` of Unexpected; empty for the other kinds.
  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }

  // The description alone.
  const std::string& to_string() const { return description_; }
  // Unexpected { name: "...", description: "..." }, Network { description: "..." }, ...
  std::string debug() const;
  // What a page receives: {"name": the variant (Unexpected's own name), "message": the description}.
  std::string to_json() const;

  friend bool operator==(const AgentError&, const AgentError&) = default;

 private:
  AgentError(Kind kind, std::string name, std::string description)
      : kind_(kind), name_(std::move(name)), description_(std::move(description)) {}

  Kind kind_;
  std::string name_;
  std::string description_;
};

class SessionError {
 public:
  struct SessionNotFound {
    std::string id;
  };
  struct InvalidStreamUrl {
    std::string url;
  };
  using Variant = std::variant<SessionNotFound, InvalidStreamUrl, AgentError, service_api::SessionApiError,
                               content::ContentError>;

  static SessionError session_not_found(std::string id) {
    return SessionError(SessionNotFound{std::move(id)});
  }
  static SessionError invalid_stream_url(std::string url) {
    return SessionError(InvalidStreamUrl{std::move(url)});
  }
  static SessionError agent(AgentError e) { return SessionError(std::move(e)); }
  static SessionError drm_session(service_api::SessionApiError e) { return SessionError(std::move(e)); }
  static SessionError content(content::ContentError e) { return SessionError(std::move(e)); }

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // "session not found: {id}", "invalid session url - {url}", or the inner error's text.
  std::string to_string() const;
  // SessionNotFound("id"), InvalidStreamUrl("url"), Agent(...), DrmSession(...), Content(...).
  std::string debug() const;
  // The form the commands hand to the page.
  AgentError to_agent_error() const;

 private:
  explicit SessionError(Variant value) : value_(std::move(value)) {}
  Variant value_;
};

}  // namespace playback
