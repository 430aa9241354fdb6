// Cue text as a WebVTT reader must read it to show what the source shows.
#pragma once

#include <string>
#include <string_view>

namespace subtitle {

// What a cue's text is written in.
enum class TextForm {
  // WebVTT cue text already (a WebVTT source): written as it is.
  WebVtt,
  // SubRip or SAMI text: plain text with the sources' formatting tags and, in SAMI, character
  // references. WebVTT would take a bare "<" for a tag, an "&" for a reference, a "-->" for the
  // next cue's timing and an empty line for the end of the cue, so those are written as text.
  Markup,
};

// Appends the text of one cue; "&nbsp;" becomes U+00A0 in either form.
void append_cue_text(std::string& out, std::string_view text, TextForm form);

}  // namespace subtitle
