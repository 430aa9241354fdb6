/*
 * Takes a page's call through a chain of checks, each answering and returning on failure, so that
 * the handler runs once they have passed. route_channel makes the checks that need no arguments,
 * builds the call and joins the common path in route. Handlers and spawned tasks work on the
 * router's own context by reference, so the router must outlive them.
 */
#include "commands/command_router.hpp"

#include <algorithm>

#include "commands/checked_args.hpp"
#include "commands/text_bound.hpp"
#include "runtime/runtime.hpp"

namespace desktop {
namespace {

// A row counts as acting on a window when one of its arguments has the key "label", whatever its
// kind, so that key must not be given another meaning.
bool acts_on_a_window(const CommandRow& row) {
  return std::ranges::any_of(row.args, [](const Argument& arg) { return arg.key == "label"; });
}

}  // namespace

CommandRouter::CommandRouter(const TrustedOrigins& trusted, CommandServices services,
                             const std::vector<std::string>& site_command_origins)
    : callers_(trusted, site_command_origins),
      trusted_(trusted),
      context_{services.playback,
               services.backend,
               services.windows,
               services.desktop,
               NotificationCommands(services.notifier),
               {},
               std::move(services.product_name)} {}

void CommandRouter::route(CommandCall call, bool local) {
  Responder& responder = *call.responder;
  if (auto overlong = overlong_text_rejection(call.name, call.args))
    return responder.reject(std::move(*overlong));
  const CommandRow* row = find_command(call.name);
  if (!row) {
    // Only the agent's own pages learn which of its own commands exist.
    const bool told = !call.name.starts_with("plugin:") && trusted_.is_own(call.caller.page_url);
    return responder.reject(told ? not_found_rejection(call.name) : not_allowed_rejection(call.name));
  }
  if (!callers_.allows(*row, call.caller.page_url, local) ||
      (acts_on_a_window(*row) && !callers_.may_act_on(target_label(call), call.caller, local)))
    return responder.reject(not_allowed_rejection(call.name));
  if (auto rejection = argument_rejection(*row, call.args)) return responder.reject(std::move(*rejection));
  if (row->task) {
    // The task owns the call, since it may still run after route has returned; a handler in place
    // borrows it.
    runtime::spawn(row->task(context_, std::move(call)));
  } else {
    row->in_place(context_, call);
  }
}

void CommandRouter::route_channel(const ChannelTexts& texts, std::string window_label,
                                  std::shared_ptr<Responder> responder, bool local) {
  if (texts.length() > kMaxCallBytes) return responder->reject(overlong_call_rejection());
  // The arguments stay empty for now, so a page that may call nothing has them neither fetched nor
  // parsed. The responder has moved into the call, which is why the rejections below go through
  // it.
  CommandCall call{texts.name(), {}, Caller{std::move(window_label), texts.page_url()}, std::move(responder)};
  if (!callers_.may_call_some(call.caller.page_url, local))
    return call.responder->reject(not_allowed_rejection(call.name));
  const std::string args = texts.args();
  // The lengths were those of the page's world; its bytes decide.
  if (call.name.size() + call.caller.page_url.size() + args.size() > kMaxCallBytes)
    return call.responder->reject(overlong_call_rejection());
  call.args = CommandArgs::from_json(args);
  route(std::move(call), local);
}

void refuse_channel_call(const ChannelTexts& texts, Responder& responder) {
  if (texts.length() > kMaxCallBytes) return responder.reject(overlong_call_rejection());
  responder.reject(not_allowed_rejection(texts.name()));
}

}  // namespace desktop
