/*
 * Checks how backend failures become the agent's error and then the JSON of a failed command. A
 * table passes service, session, stream URL, content and agent errors through to_agent_error and
 * compares the debug text and the description of each result. The second test wraps an agent error
 * in CommandError, whose JSON carries the description as message and the debug text as type. Texts
 * are compared whole, so a changed word or quote fails.
 */
#include "agent_backend/error.hpp"

#include <gtest/gtest.h>

namespace agent_backend {
namespace {

using service_api::SessionApiError;

// The closed, not found and unauthorized errors of the service API keep their kind, and an
// AgentError passes through as it is. The rest become Unexpected; for backend and content errors
// its name is the debug text of the source, as in SessionNotFound(Id("s-1")).
TEST(AgentError, FromTheServiceApiAndTheBackend) {
  struct Case {
    BackendError from;
    std::string debug;
    std::string description;
  };
  const Case cases[] = {
      {SessionApiError(SessionApiError::SessionClosed{}),
       R"e(SessionClosed { description: "Session closed" })e", "Session closed"},
      {SessionApiError(SessionApiError::SessionNotFound{}),
       R"e(SessionNotFound { description: "Session not found" })e", "Session not found"},
      {SessionApiError::unauthorized("no key"), R"e(Unauthorized { description: "no key" })e", "no key"},
      {SessionApiError::other("Quota", "too \"many\""),
       R"e(Unexpected { name: "Quota", description: "Unexpected session response: too \"many\"" })e",
       "Unexpected session response: too \"many\""},
      {BackendError::SessionNotFound{"s-1"},
       R"e(Unexpected { name: "SessionNotFound(Id(\"s-1\"))", description: "session not found: s-1" })e",
       "session not found: s-1"},
      {BackendError::InvalidStreamUrl{"http://x/stream/a"},
       R"e(Unexpected { name: "InvalidStreamUrl(\"http://x/stream/a\")", description: "invalid session url - http://x/stream/a" })e",
       "invalid session url - http://x/stream/a"},
      {content::ContentError::item_not_found(content::ItemId{7}),
       R"e(Unexpected { name: "Content(ItemNotFound(ItemId(7)))", description: "item not found (id: 7)" })e",
       "item not found (id: 7)"},
      {AgentError::network("down"), R"e(Network { description: "down" })e", "down"},
  };
  for (const auto& c : cases) {
    const auto agent = to_agent_error(c.from);
    EXPECT_EQ(agent.debug(), c.debug) << c.from.debug();
    EXPECT_EQ(agent.to_string(), c.description);
  }
}

// BadRequest has no inner error, so its type is its bare name. For a backend error the type is the
// inner debug text, without the Backend(...) that debug() puts around it.
TEST(CommandError, JsonListsMessageThenTypeWithTheInnerErrorForBackend) {
  EXPECT_EQ(CommandError(CommandError::BadRequest{}).to_json(),
            R"e({"message":"Bad request","type":"BadRequest"})e");
  const CommandError closed(AgentError::session_closed("Session closed"));
  EXPECT_EQ(closed.to_json(),
            R"e({"message":"Session closed","type":"SessionClosed { description: \"Session closed\" }"})e");
  EXPECT_EQ(closed.debug(), R"e(Backend(SessionClosed { description: "Session closed" }))e");
}

}  // namespace
}  // namespace agent_backend
