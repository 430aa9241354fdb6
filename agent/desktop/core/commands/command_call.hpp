// One call of a page command as the shell hands it over.
#pragma once

#include <memory>
#include <string>

#include "commands/arguments.hpp"

namespace desktop {

// Answers a call exactly once; either method may be called from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  // `json` is the JSON text of the value the page's promise settles with.
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string json) = 0;
};

// Who made the call: the window of the calling web view ("" when it has none) and the address
// of the document that called.
struct Caller {
  std::string window_label;
  std::string page_url;
};

struct CommandCall {
  std::string name;
  CommandArgs args;
  Caller caller;
  std::shared_ptr<Responder> responder;
};

}  // namespace desktop
