#pragma once

// The error kinds of the backend: BackendError (session and library operations), AgentError
// (what a page is shown) and CommandError (what a shell command rejects with). Each has a
// display text (to_string) and a debug text (debug) in the variant-with-fields notation:
//   SessionNotFound(Id("abc")), Unexpected { name: "...", description: "..." }, BadRequest.

#include <string>

#include "base/variant_error.hpp"
#include "content/error.hpp"
#include "json/error.hpp"
#include "playback/errors.hpp"
#include "service_api/api_error.hpp"
#include "service_records/item_cfg.hpp"
#include "url/url.hpp"

namespace agent_backend {

// What a page is shown: the playback layer's own error.
using AgentError = playback::AgentError;

namespace backend_errors {

struct SessionNotFound {
  std::string id;
};
struct InvalidStreamUrl {
  std::string url;
};

}  // namespace backend_errors

class BackendError
    : public base::VariantError<service_api::SessionApiError, content::ContentError, AgentError,
                                backend_errors::SessionNotFound, backend_errors::InvalidStreamUrl,
                                service_records::ItemCfgError> {
 public:
  using VariantError::VariantError;
  using SessionNotFound = backend_errors::SessionNotFound;
  using InvalidStreamUrl = backend_errors::InvalidStreamUrl;

  // The payload's own text; "session not found: {}"; "invalid session url - {}".
  std::string to_string() const;
  // DrmSession(...), Content(...), Agent(...), SessionNotFound(Id("...")), InvalidStreamUrl("..."),
  // ItemCfg(...).
  std::string debug() const;
};

// The page's form of a backend error: a service or agent error as it is mapped, anything else
// Unexpected with the debug form as its name.
AgentError to_agent_error(const BackendError& e);

namespace command_errors {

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

}  // namespace command_errors

class CommandError
    : public base::VariantError<command_errors::UrlParse, command_errors::Utf8, command_errors::Base64Decode,
                                command_errors::JsonParse, AgentError, command_errors::BadRequest> {
 public:
  using VariantError::VariantError;
  using UrlParse = command_errors::UrlParse;
  using Utf8 = command_errors::Utf8;
  using Base64Decode = command_errors::Base64Decode;
  using JsonParse = command_errors::JsonParse;
  using BadRequest = command_errors::BadRequest;

  std::string to_string() const;
  std::string debug() const;
  // {"message": display text, "type": debug text, or the inner AgentError's for Backend}.
  std::string to_json() const;
};

}  // namespace agent_backend
