// The main window as a link's last step meets it, recording what it was asked to do.
#pragma once

#include <string>
#include <vector>

#include "deep_links/handler.hpp"

namespace deep_links_testing {

struct RecordingUi : deep_links::MainWindowUi {
  std::vector<std::string> scripts;
  std::vector<std::string> dialogs;
  void evaluate_script(std::string script) override { scripts.push_back(std::move(script)); }
  void show_error_dialog(std::string text) override { dialogs.push_back(std::move(text)); }
  void open_in_browser(const url::Url& page) override { browser.emplace_back(page.href()); }
  std::vector<std::string> browser;
};

}  // namespace deep_links_testing
