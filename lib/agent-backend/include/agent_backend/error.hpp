#pragma once

// The error kinds of the backend: BackendError (session and library operations), AgentError
// (what a page is shown) and CommandError (what a shell command rejects with). Each has a
// display text (to_string) and a debug text (debug) in the variant-with-fields notation:
//   SessionNotFound(Id("abc")), Unexpected { name: "...", description: "..." }, BadRequest.

#include <string>
#include <variant>

#include "content/error.hpp"
#include "json/error.hpp"
#include "service_api/api_error.hpp"
#include "service_records/item_cfg.hpp"
#include "url/url.hpp"

namespace agent_backend {

class AgentError {
 public:
  enum class Kind { SessionNotFound, SessionClosed, Unauthorized, Network, Unexpected };

  AgentError(Kind kind, std::string description, std::string name = {})
      : kind_(kind), name_(std::move(name)), description_(std::move(description)) {}

  static AgentError from_session_api(const service_api::SessionApiError& e);
  static AgentError from_backend(const class BackendError& e);

  Kind kind() const { return kind_; }
  const std::string& name() const { return name_; }  // Unexpected only
  const std::string& description() const { return description_; }

  const std::string& to_string() const { return description_; }
  std::string debug() const;

  friend bool operator==(const AgentError&, const AgentError&) = default;

 private:
  Kind kind_;
  std::string name_;
  std::string description_;
};

class BackendError {
 public:
  struct SessionNotFound {
    std::string id;
  };
  struct InvalidStreamUrl {
    std::string url;
  };
  using Variant = std::variant<service_api::SessionApiError, content::ContentError, AgentError,
                               SessionNotFound, InvalidStreamUrl, service_records::ItemCfgError>;

  template <class T>
  requires std::constructible_from<Variant, T&&> BackendError(T&& value)
      : value_(std::forward<T>(value)) {}  // NOLINT: errors convert implicitly

  const Variant& value() const { return value_; }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // The payload's own text; "session not found: {}"; "invalid session url - {}".
  std::string to_string() const;
  // DrmSession(...), Content(...), Agent(...), SessionNotFound(Id("...")), InvalidStreamUrl("..."),
  // ItemCfg(...).
  std::string debug() const;

 private:
  Variant value_;
};

class CommandError {
 public:
  struct UrlParse {
    url::ParseError error;
  };
  struct Utf8 {
    std::string text;
  };
  struct Base64Decode {
    std::string text;
  };
  struct JsonParse {
    json::Error error;
  };
  struct BadRequest {};
  using Variant = std::variant<UrlParse, Utf8, Base64Decode, JsonParse, AgentError, BadRequest>;

  template <class T>
  requires std::constructible_from<Variant, T&&> CommandError(T&& value)
      : value_(std::forward<T>(value)) {}  // NOLINT

  const Variant& value() const { return value_; }
  std::string to_string() const;
  std::string debug() const;
  // {"message": display text, "type": debug text, or the inner AgentError's for Backend}.
  std::string to_json() const;

 private:
  Variant value_;
};

}  // namespace agent_backend
