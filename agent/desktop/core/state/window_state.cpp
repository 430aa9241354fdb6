/*
 * Keeps window states in one JSON object with a member per window label. Loading yields a state
 * only when its entry is complete and its size positive. Saving reads the whole object again,
 * replaces the one entry and moves the new text over the old file by rename.
 */
#include "state/window_state.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/unique_fd.hpp"
#include "base/write_all.hpp"
#include "json/value.hpp"

namespace desktop {
namespace {

// A missing, unparsable or non-object file counts as an empty object: loading then finds no entry,
// and saving starts afresh.
json::Value read_all(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return json::Value::object();
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse(text.str());
  if (!parsed || !parsed->is_object()) return json::Value::object();
  return std::move(*parsed);
}

}  // namespace

// Only the main window is made again under its label; every popup has a label of its own, and
// the updater always opens at its fixed size.
bool remembers_state(const std::string& label) { return label == "main"; }

std::optional<WindowState> load_window_state(const std::filesystem::path& file, const std::string& label) {
  const auto all = read_all(file);
  const auto entry = all.find(label);
  if (entry == all.end() || !entry->is_object()) return std::nullopt;
  WindowState state;
  try {
    state.width = entry->at("width").get<int>();
    state.height = entry->at("height").get<int>();
    state.x = entry->at("x").get<int>();
    state.y = entry->at("y").get<int>();
    state.maximized = entry->at("maximized").get<bool>();
    state.decorated = entry->at("decorated").get<bool>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (state.width <= 0 || state.height <= 0) return std::nullopt;
  return state;
}

void save_window_state(const std::filesystem::path& file, const std::string& label,
                       const WindowState& state) {
  auto all = read_all(file);
  for (auto it = all.begin(); it != all.end();) {
    // erase returns the following iterator, so the loop has no step of its own. Saving "main" into
    // a file with "main" and "popup" drops "popup".
    it = it.key() != label && !remembers_state(it.key()) ? all.erase(it) : std::next(it);
  }
  all[label] = {{"width", state.width}, {"height", state.height},       {"x", state.x},
                {"y", state.y},         {"maximized", state.maximized}, {"decorated", state.decorated}};
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  const auto temporary = file.string() + ".tmp";
  // The user's alone, like everything in the data folder, whatever the umask lets through.
  base::UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  // open applies its mode only to a file it creates, so a leftover temporary gets 0600 here.
  if (!out || ::fchmod(out.get(), 0600) != 0) return;
  const std::string text = all.dump();
  if (!base::write_all(out.get(), text)) return;
  out.reset();
  // Until this rename the old file is untouched, so a failed write costs only the new state.
  std::filesystem::rename(temporary, file, ec);
}

}  // namespace desktop
