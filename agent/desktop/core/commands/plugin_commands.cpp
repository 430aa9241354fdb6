#include "commands/plugin_commands.hpp"

#include <fmt/format.h>

#include "json/string_literal.hpp"
#include "json/value.hpp"
#include "links/updater_commands.hpp"
#include "webview/navigation_policy.hpp"

namespace desktop {

struct PluginRoutes {
  using Handler = void (PluginCommands::*)(CommandCall&);
  struct Route {
    std::string_view name;
    Handler handler;
  };

  static constexpr Route kRoutes[] = {
      {"plugin:window|show", &PluginCommands::show},
      {"plugin:window|hide", &PluginCommands::hide},
      {"plugin:window|set_focus", &PluginCommands::focus},
      {"plugin:window|close", &PluginCommands::close},
      {"plugin:window|destroy", &PluginCommands::destroy},
      {"plugin:window|set_title", &PluginCommands::set_title},
      {"plugin:window|is_visible", &PluginCommands::is_visible},
      {"plugin:dialog|message", &PluginCommands::message},
      {"plugin:dialog|confirm", &PluginCommands::question},
      {"plugin:dialog|ask", &PluginCommands::question},
      {"plugin:opener|open_url", &PluginCommands::open_url},
      {"plugin:process|exit", &PluginCommands::exit},
      {"plugin:process|restart", &PluginCommands::restart},
  };

  // The notification and updater commands are whole sets, named by their own handlers.
  static Handler find(std::string_view name) {
    if (NotificationCommands::handles(name)) return &PluginCommands::notification;
    if (UpdaterCommands::handles(name)) return &PluginCommands::updater;
    for (const auto& route : kRoutes) {
      if (route.name == name) return route.handler;
    }
    return nullptr;
  }
};

namespace {

const json::Value& args_of(const CommandCall& call) {
  static const json::Value kNone = json::Value::object();
  const json::Value* args = call.args.object();
  return args ? *args : kNone;
}

std::optional<std::string> string_arg(const CommandCall& call, const char* key) {
  const json::Value& args = args_of(call);
  if (!args.contains(key) || !args[key].is_string()) return std::nullopt;
  return args[key].get<std::string>();
}

// The window a command names, else the caller's own.
std::string target_label(const CommandCall& call) {
  return string_arg(call, "label").value_or(call.caller.window_label);
}

void reject_missing_window(Responder& responder, const std::string& label) {
  responder.reject(json::string_literal(fmt::format("window not found: {}", label)));
}

}  // namespace

std::string plugin_not_allowed(std::string_view name) {
  return json::string_literal(fmt::format("{} not allowed on this page", name));
}

PluginCommands::PluginCommands(const Grant& grant, PluginDesktop& desktop, Notifier& notifier,
                               std::string product_name)
    : grant_(grant), desktop_(desktop), notifications_(notifier), product_name_(std::move(product_name)) {}

void PluginCommands::invoke(CommandCall call, bool local) {
  if (!grant_.allows(call.name, call.caller.page_url, local)) {
    call.responder->reject(plugin_not_allowed(call.name));
    return;
  }
  const auto handler = PluginRoutes::find(call.name);
  if (!handler || (handler == &PluginCommands::updater && !updater_)) {
    call.responder->reject(json::string_literal(fmt::format("Command {} not found", call.name)));
    return;
  }
  (this->*handler)(call);
}

void PluginCommands::window(CommandCall& call, PluginDesktop::WindowAction action) {
  const std::string label = target_label(call);
  if (!desktop_.act_on_window(label, action)) return reject_missing_window(*call.responder, label);
  call.responder->resolve("null");
}

void PluginCommands::set_title(CommandCall& call) {
  const std::string label = target_label(call);
  if (!desktop_.set_window_title(label, string_arg(call, "value").value_or("")))
    return reject_missing_window(*call.responder, label);
  call.responder->resolve("null");
}

void PluginCommands::is_visible(CommandCall& call) {
  call.responder->resolve(desktop_.is_window_visible(target_label(call)) ? "true" : "false");
}

void PluginCommands::message(CommandCall& call, PluginDesktop::MessageKind kind) {
  const bool question = kind == PluginDesktop::MessageKind::kQuestion;
  desktop_.show_dialog(target_label(call), kind, string_arg(call, "title").value_or(product_name_),
                       string_arg(call, "message").value_or(""),
                       [responder = call.responder, question](bool yes) {
                         responder->resolve(question ? (yes ? "true" : "false") : "null");
                       });
}

void PluginCommands::open_url(CommandCall& call) {
  const std::string url = string_arg(call, "url").value_or("");
  if (!belongs_to_browser(url)) {
    call.responder->reject(json::string_literal(fmt::format("Not allowed to open url {}", url)));
    return;
  }
  auto opened = desktop_.hand_to_default_handler(url);
  opened ? call.responder->resolve("null") : call.responder->reject(json::string_literal(opened.error()));
}

void PluginCommands::exit(CommandCall& call) {
  const json::Value& args = args_of(call);
  const int code = args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
  call.responder->resolve("null");
  desktop_.exit_loop(code);
}

void PluginCommands::restart(CommandCall& call) {
  call.responder->resolve("null");
  desktop_.exit_loop(kRestartExitCode);
}

void PluginCommands::updater(CommandCall& call) { updater_(std::move(call)); }

}  // namespace desktop
