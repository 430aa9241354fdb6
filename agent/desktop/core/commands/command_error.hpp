// What a page command rejects with, and the JSON forms the pages receive.
#pragma once

#include <string>

#include "base/variant_error.hpp"
#include "json/error.hpp"
#include "url/url.hpp"

namespace desktop {

// A failure of the backend as the pages are shown it: the agent error's debug form (it begins
// with the kind name, e.g. Unexpected { name: "...", description: "..." }) and its description.
struct AgentFailure {
  std::string debug;
  std::string description;
  friend bool operator==(const AgentFailure&, const AgentFailure&) = default;
};

// The failure the pages are shown for the playback layer's own error type.
template <class AgentError>
AgentFailure agent_failure(const AgentError& e) {
  return {e.debug(), e.description()};
}

namespace command_errors {

struct UrlParse {
  url::ParseError error;
};
struct JsonParse {
  json::Error error;
};
struct Backend {
  AgentFailure failure;
};
struct BadRequest {};

}  // namespace command_errors

// The error a command body hands back to its page.
class CommandError : public base::VariantError<command_errors::UrlParse, command_errors::JsonParse,
                                               command_errors::Backend, command_errors::BadRequest> {
 public:
  using VariantError::VariantError;
  using UrlParse = command_errors::UrlParse;
  using JsonParse = command_errors::JsonParse;
  using Backend = command_errors::Backend;
  using BadRequest = command_errors::BadRequest;

  CommandError(url::ParseError e) : VariantError(UrlParse{e}) {}         // NOLINT: returned as is
  CommandError(AgentFailure f) : VariantError(Backend{std::move(f)}) {}  // NOLINT
  static CommandError json(json::Error e) { return JsonParse{std::move(e)}; }
  static CommandError bad_request() { return BadRequest{}; }

  // "relative URL without a base", the description of a backend failure, "Bad request".
  std::string to_string() const;
  // UrlParse(MissingScheme), JsonParse("..."), BadRequest; a backend failure gives its own debug form.
  std::string type() const;
  // {"message":"...","type":"..."}: the keys sorted, as the pages have always received them.
  std::string rejection_json() const;
};

// The JSON string the command interface rejects with when an argument cannot be read:
// "invalid args `{key}` for command `{command}`: {reason}".
std::string argument_rejection(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace desktop
