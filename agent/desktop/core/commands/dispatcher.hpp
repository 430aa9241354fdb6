// The agent's own page commands: matching a call by name, reading its arguments in order, and
// answering in place or from a task of its own.
#pragma once

#include <string>

#include "commands/command_call.hpp"
#include "commands/services.hpp"

namespace desktop {

class CommandDispatcher {
 public:
  // The references must outlive every call and every task the dispatcher starts.
  CommandDispatcher(PlaybackCommands& playback, BackendInfo& backend, CommandWindows& windows,
                    std::string product_name);

  // Handles a call whose name is one of the agent's commands (exact match) and returns true;
  // any other name is left alone (false) for the shell to reject.
  bool invoke(CommandCall call);

 private:
  PlaybackCommands& playback_;
  BackendInfo& backend_;
  CommandWindows& windows_;
  std::string product_name_;
};

}  // namespace desktop
