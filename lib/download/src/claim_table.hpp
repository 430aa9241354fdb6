// The live claims of one open queue: which run of an item may write it, and which items must not
// be claimed again yet because an earlier run has not let go of them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "download/item_id.hpp"

namespace download::detail {

class ClaimTable {
 public:
  // Held by a queue operation for its whole statement, so that claims, checks and releases of
  // one item never interleave with it.
  std::mutex mutex;

  // Under `mutex`.
  std::uint64_t issue(ItemId id) {
    const auto token = next_++;
    live_[id.value] = token;
    return token;
  }
  bool is_current(ItemId id, std::uint64_t token) const {
    auto it = live_.find(id.value);
    return it != live_.end() && it->second == token;
  }
  void release(ItemId id, std::uint64_t token) {
    auto it = live_.find(id.value);
    if (it != live_.end() && it->second == token) live_.erase(it);
  }
  // The ids of live claims as a JSON array, for the claim statement's exclusion.
  std::string live_ids_json() const {
    std::string out = "[";
    for (const auto& [id, token] : live_) {
      if (out.size() > 1) out += ',';
      out += std::to_string(id);
    }
    return out + "]";
  }

 private:
  std::unordered_map<std::int64_t, std::uint64_t> live_;
  std::uint64_t next_ = 1;
};

}  // namespace download::detail
