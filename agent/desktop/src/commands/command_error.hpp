// What a page command rejects with, and the JSON forms the pages receive.
#pragma once

#include <string>
#include <variant>

#include "json/error.hpp"
#include "url/url.hpp"

namespace desktop {

// A failure of the backend as the pages are shown it: the agent error's debug form (it begins
// with the kind name, e.g. Unexpected { name: "...", description: "..." }) and its description.
// The playback layer makes one from its own error type.
struct AgentFailure {
  std::string debug;
  std::string description;
  friend bool operator==(const AgentFailure&, const AgentFailure&) = default;
};

// The error a command body hands back to its page.
class CommandError {
 public:
  struct UrlParse {
    url::ParseError error;
  };
  struct Json {
    json::Error error;
  };
  struct Backend {
    AgentFailure failure;
  };
  struct BadRequest {};
  using Variant = std::variant<UrlParse, Json, Backend, BadRequest>;

  CommandError(url::ParseError e) : value_(UrlParse{e}) {}         // NOLINT: returned as is
  CommandError(AgentFailure f) : value_(Backend{std::move(f)}) {}  // NOLINT
  static CommandError json(json::Error e) { return CommandError(Json{std::move(e)}); }
  static CommandError bad_request() { return CommandError(BadRequest{}); }

  const Variant& value() const { return value_; }

  // "relative URL without a base", the description of a backend failure, "Bad request".
  std::string to_string() const;
  // UrlParse(MissingScheme), Json("..."), BadRequest; a backend failure gives its own debug form.
  std::string type() const;
  // {"message":"...","type":"..."}: the keys sorted, as the pages have always received them.
  std::string rejection_json() const;

 private:
  explicit CommandError(Variant v) : value_(std::move(v)) {}
  Variant value_;
};

// The JSON string the command interface rejects with when an argument cannot be read:
// "invalid args `{key}` for command `{command}`: {reason}".
std::string argument_rejection(std::string_view key, std::string_view command, std::string_view reason);

}  // namespace desktop
