/*
 * Keeps the list of live test captures and hands each of them a copy of every delivered record.
 * The registry mutex guards both that list and the installed subscriber level, from which
 * g_max_level is derived: Trace while a capture lives, otherwise the subscriber's level. Delivery
 * locks the registry first and then a capture's own mutex; code reading a capture takes only the
 * latter.
 */
#include "capture.hpp"

#include <algorithm>
#include <mutex>

namespace logging {

struct CaptureForTest::State {
  mutable std::mutex mutex;
  std::vector<CapturedRecord> records;
};

namespace detail {
namespace {

// constinit has these three ready before any dynamic initialiser runs, so static objects elsewhere
// can already log.
constinit std::mutex g_registry_mutex;
constinit std::vector<CaptureForTest::State*>* g_captures = nullptr;  // guarded by the mutex
constinit std::uint8_t g_subscriber_level = 0;  // guarded by the mutex; 0 until installed

// Caller holds g_registry_mutex.
void refresh_max_level() {
  std::uint8_t value = 0;
  if (g_captures != nullptr && !g_captures->empty()) {
    value = static_cast<std::uint8_t>(Level::Trace);
  } else {
    value = g_subscriber_level;
  }
  g_max_level.store(value, std::memory_order_relaxed);
}

}  // namespace

void mark_subscriber_installed(Level max_level) {
  std::lock_guard lock(g_registry_mutex);
  g_subscriber_level = static_cast<std::uint8_t>(max_level);
  refresh_max_level();
}

void deliver_to_captures(const Record& record) {
  // Held for the whole delivery, so a capture cannot be destroyed while its state is being
  // written.
  std::lock_guard lock(g_registry_mutex);
  if (g_captures == nullptr || g_captures->empty()) return;
  // A Record only views the caller's data, so the text is copied to outlive the call.
  CapturedRecord captured{record.level,
                          std::string(record.target),
                          std::string(record.message),
                          std::vector<Field>(record.fields.begin(), record.fields.end()),
                          std::string(record.file),
                          record.line};
  for (CaptureForTest::State* state : *g_captures) {
    std::lock_guard state_lock(state->mutex);
    state->records.push_back(captured);
  }
}

}  // namespace detail

std::optional<std::string> CapturedRecord::field(std::string_view name) const {
  for (const Field& f : fields) {
    // With repeated names the first one wins.
    if (f.name == name) return f.value;
  }
  return std::nullopt;
}

CaptureForTest::CaptureForTest() : state_(new State) {
  std::lock_guard lock(detail::g_registry_mutex);
  if (detail::g_captures == nullptr) detail::g_captures = new std::vector<State*>;
  detail::g_captures->push_back(state_);
  detail::refresh_max_level();
}

CaptureForTest::~CaptureForTest() {
  {
    std::lock_guard lock(detail::g_registry_mutex);
    std::erase(*detail::g_captures, state_);
    detail::refresh_max_level();
  }
  // Freed only after it left the list under the lock, when no delivery can reach it.
  delete state_;
}

std::vector<CapturedRecord> CaptureForTest::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

std::vector<CapturedRecord> CaptureForTest::records(std::string_view target,
                                                    std::optional<Level> level) const {
  std::vector<CapturedRecord> out;
  std::lock_guard lock(state_->mutex);
  for (const CapturedRecord& r : state_->records) {
    // Targets must match whole: "content" does not find "content::manager".
    if (r.target == target && (!level || r.level == *level)) out.push_back(r);
  }
  return out;
}

void CaptureForTest::clear() {
  std::lock_guard lock(state_->mutex);
  state_->records.clear();
}

}  // namespace logging
