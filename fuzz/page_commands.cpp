// Page commands with arguments of any shape through the shell's command router, as a page's call
// reaches it: the first byte picks a command of the command table (or one it does not have) and
// the caller, the rest is the arguments' JSON text. The playback layer, windows and desktop are
// the command tests' fakes. Every call is answered exactly once, with JSON text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"
#include "fake_desktop.hpp"
#include "json/json.hpp"

namespace {

using namespace std::chrono_literals;

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static auto* const agent = new desktop::testing::FakeAgent;
  const auto table = desktop::command_table();
  // One past the table: a name it does not have.
  const std::size_t pick = data[0] % (table.size() + 1);
  const std::string name = pick < table.size() ? std::string(table[pick].name) : "no_such_command";
  const std::string_view args(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The top bit: a call from a view without a window; the next: from the shell's own scheme.
  const std::string window = data[0] & 0x80 ? "" : "main";
  const bool local = (data[0] & 0x40) != 0;

  auto answer = agent->call(name, std::string(args), desktop::testing::kOwnPage, window, local);
  require(answer.has_value());
  require(json::parse(answer->json).has_value());
  // The fakes keep what they were handed; the next call starts afresh.
  agent->playback.calls.clear();
  agent->windows.alerts.clear();
  agent->windows.fullscreen_requests.clear();
  agent->desktop.log.clear();
  agent->notifier.log.clear();
  return 0;
}
