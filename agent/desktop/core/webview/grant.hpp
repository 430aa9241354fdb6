// The shell commands ("plugin:{plugin}|{command}") that pages may call, and from where.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "webview/trusted_origins.hpp"

namespace desktop {

class Grant {
 public:
  // Pages of the agent's own servers (scheme, host and exact port of `trusted`'s own origins)
  // get the granted commands; the service's sites and every other page get none. `trusted`
  // outlives the grant.
  explicit Grant(const TrustedOrigins& trusted);

  // Every granted entry names all windows, so the label only has to exist. `local` is set for
  // pages the shell serves through its own application scheme.
  bool allows(std::string_view command_key, std::string_view page_url, bool local) const;

  // The granted command keys, in table order.
  static const std::vector<std::string>& command_keys();

 private:
  const TrustedOrigins& trusted_;
};

}  // namespace desktop
