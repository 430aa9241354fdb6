#include "commands/command_error.hpp"

#include <gtest/gtest.h>

namespace desktop {
namespace {

// What a page receives for each kind: its display text, and under "type" its debug text (for a
// backend failure, the agent error's own).
TEST(CommandErrorTest, RejectsWithTheKindsTexts) {
  const std::pair<CommandError, std::string> cases[] = {
      {CommandError(url::ParseError(url::ParseError::Kind::kMissingScheme)),
       R"j({"message":"relative URL without a base","type":"UrlParse(MissingScheme)"})j"},
      {CommandError::json(json::Error("expected value\n")),
       R"j({"message":"expected value\n","type":"JsonParse(\"expected value\\n\")"})j"},
      {CommandError(AgentFailure{R"(SessionClosed { description: "Session closed" })", "Session closed"}),
       R"j({"message":"Session closed","type":"SessionClosed { description: \"Session closed\" }"})j"},
      {CommandError::bad_request(), R"j({"message":"Bad request","type":"BadRequest"})j"},
  };
  for (const auto& [error, json] : cases) EXPECT_EQ(error.rejection_json(), json) << error.type();
}

}  // namespace
}  // namespace desktop
