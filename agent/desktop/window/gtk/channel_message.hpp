// The message of one page call as the command channel's handler receives it: an object of the
// page's world with the texts `cmd`, `url` (the calling document's address) and `args` (the
// arguments' JSON text). They are measured where they are and read out only when asked for.
#pragma once

#include <optional>

#include <jsc/jsc.h>

#include "commands/channel_texts.hpp"

namespace desktop::shell {

class ChannelMessage : public ChannelTexts {
 public:
  // Null when `message` is no object of those three texts. `message` outlives the result.
  static std::optional<ChannelMessage> from(JSCValue* message);

  std::size_t length() const override { return length_; }
  std::string name() const override { return text("cmd"); }
  std::string page_url() const override { return text("url"); }
  std::string args() const override { return text("args"); }

 private:
  ChannelMessage(JSCValue* message, std::size_t length) : message_(message), length_(length) {}
  std::string text(const char* key) const;

  JSCValue* message_;
  std::size_t length_;
};

}  // namespace desktop::shell
