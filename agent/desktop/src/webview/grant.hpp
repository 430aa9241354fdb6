// The shell commands ("plugin:{plugin}|{command}") that pages may call, and from where.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace desktop {

// A remote page origin the grant admits: scheme and host exact, any port.
struct OriginPattern {
  std::string scheme;
  std::string host;
};

class Grant {
 public:
  // `remote`: the origins of the local servers and the operator's service origins.
  explicit Grant(std::vector<OriginPattern> remote);

  // The default grant: the plain local server (http://localhost, any port) and the local
  // HTTPS server (https://{tls_host}, any port).
  static Grant for_local_servers(std::string tls_host);

  // Every granted entry names all windows, so the label only has to exist. `local` is set for
  // pages the shell serves through its own application scheme.
  bool allows(std::string_view command_key, std::string_view page_url, bool local) const;

  // The granted command keys, in table order.
  static const std::vector<std::string>& command_keys();

 private:
  bool origin_allowed(std::string_view page_url) const;
  std::vector<OriginPattern> remote_;
};

}  // namespace desktop
