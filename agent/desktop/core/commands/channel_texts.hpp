// One call as the command channel delivers it: its texts are still values of the page's world,
// and each is read out only when the router asks for it, once the checks before it have passed.
#pragma once

#include <cstddef>
#include <string>

namespace desktop {

class ChannelTexts {
 public:
  virtual ~ChannelTexts() = default;
  // The lengths of the name, the address and the arguments together, never more than their
  // UTF-8 bytes (their UTF-16 lengths serve); known without reading them.
  virtual std::size_t length() const = 0;
  virtual std::string name() const = 0;
  // The address of the document that called.
  virtual std::string page_url() const = 0;
  // The arguments' JSON text.
  virtual std::string args() const = 0;
};

}  // namespace desktop
