/*
 * Checks one page call inside its own script world and keeps the sum of its three text lengths;
 * each text is converted to a string when a caller asks for it.
 */
#include "gtk/channel_message.hpp"

#include <glib-object.h>

namespace desktop::shell {
namespace {

// Runs in the message's own world, so that no text is copied out to be measured.
constexpr const char* kMeasure =
    "(call) => call !== null && typeof call === 'object' &&"
    " [call.cmd, call.url, call.args].every((text) => typeof text === 'string')"
    " ? call.cmd.length + call.url.length + call.args.length : -1";

}  // namespace

std::optional<ChannelMessage> ChannelMessage::from(JSCValue* message) {
  JSCValue* measure = jsc_context_evaluate(jsc_value_get_context(message), kMeasure, -1);
  if (!measure) return std::nullopt;
  JSCValue* measured = jsc_value_function_call(measure, JSC_TYPE_VALUE, message, G_TYPE_NONE);
  g_object_unref(measure);
  if (!measured) return std::nullopt;
  const double length = jsc_value_is_number(measured) ? jsc_value_to_double(measured) : -1;
  g_object_unref(measured);
  // Negated so that NaN is refused along with -1. With cmd "ab", url "x" and args "[]" the script
  // gives 2 + 1 + 2 = 5; it counts UTF-16 units, so the UTF-8 texts may take more bytes.
  if (!(length >= 0)) return std::nullopt;
  return ChannelMessage(message, static_cast<std::size_t>(length));
}

std::string ChannelMessage::text(const char* key) const {
  JSCValue* value = jsc_value_object_get_property(message_, key);
  char* text = jsc_value_to_string(value);
  std::string out = text ? text : "";
  g_free(text);
  g_object_unref(value);
  return out;
}

}  // namespace desktop::shell
