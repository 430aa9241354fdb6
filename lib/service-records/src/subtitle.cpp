#include "service_records/subtitle.hpp"

#include "base/try.hpp"

#include <array>

#include "record_reading.hpp"
#include "service_records/value_forms.hpp"

namespace service_records {
namespace {

constexpr std::array<std::string_view, 3> kModeNames{"autoSelect", "showing", "hidden"};
constexpr std::string_view kExpected = "struct Subtitle";

enum Field : unsigned { kUrl, kLanguage, kLabel, kMode };

json::Result<std::optional<SubtitleMode>> read_mode(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto null, r.consume_null());
  if (null) return std::nullopt;
  AGENT_ASSIGN_OR_RETURN(auto index, detail::read_unit_variant(r, kModeNames, "enum SubtitleMode"));
  return static_cast<SubtitleMode>(index);
}

// Builds the record once every field is in; only `url` is required.
struct Draft {
  std::optional<url::Url> url;
  std::optional<std::string> language;
  std::optional<std::string> label;
  std::optional<SubtitleMode> mode;

  json::Result<void> read_field(json::Reader& r, unsigned field) {
    switch (field) {
      case kUrl: {
        AGENT_ASSIGN_OR_RETURN(auto u, read_absolute_url(r));
        url = std::move(u);
        return {};
      }
      case kLanguage: return detail::read_optional_string(r, language);
      case kLabel: return detail::read_optional_string(r, label);
      default: {
        AGENT_ASSIGN_OR_RETURN(auto m, read_mode(r));
        mode = m;
        return {};
      }
    }
  }
};

std::optional<unsigned> field_of_key(std::string_view key) {
  if (key == "url" || key == "src") return kUrl;
  if (key == "language" || key == "srclang") return kLanguage;
  if (key == "label") return kLabel;
  if (key == "mode") return kMode;
  return std::nullopt;
}

constexpr std::array<std::string_view, 4> kMainNames{"url", "language", "label", "mode"};

json::Result<Subtitle> read_object_form(json::Reader& r) {
  Draft draft;
  detail::SeenKeys seen;
  AGENT_TRY(detail::read_members(r, kExpected, [&](std::string_view key) -> json::Result<bool> {
    const auto field = field_of_key(key);
    if (!field) return false;
    AGENT_TRY(seen.mark(r, *field, kMainNames[*field]));
    AGENT_TRY(detail::at_key(draft.read_field(r, *field), kMainNames[*field]));
    return true;
  }));
  if (!draft.url) return std::unexpected(r.fix(json::missing_field("url")));
  return Subtitle{std::move(*draft.url), std::move(draft.language), std::move(draft.label), draft.mode};
}

json::Result<Subtitle> read_array_form(json::Reader& r) {
  constexpr std::string_view kLength = "struct Subtitle with 1 to 4 elements";
  AGENT_TRY(r.begin_array(kExpected));
  Draft draft;
  for (unsigned field = kUrl; field <= kMode; ++field) {
    AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
    if (!more) {
      AGENT_TRY(r.end_array());
      if (field == kUrl) return std::unexpected(r.fix(json::invalid_length(0, kLength)));
      return Subtitle{std::move(*draft.url), std::move(draft.language), std::move(draft.label), draft.mode};
    }
    AGENT_TRY(detail::at_index(draft.read_field(r, field), field));
  }
  AGENT_TRY(detail::end_fixed_array(r, 4, kLength));
  return Subtitle{std::move(*draft.url), std::move(draft.language), std::move(draft.label), draft.mode};
}

}  // namespace

std::string_view to_string(SubtitleMode mode) { return kModeNames[static_cast<std::size_t>(mode)]; }

json::Result<Subtitle> read_subtitle(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind == json::Kind::Object) return read_object_form(r);
  if (kind == json::Kind::Array) return read_array_form(r);
  return std::unexpected(r.invalid_type_here(kExpected));
}

json::Result<std::vector<Subtitle>> read_subtitle_list(json::Reader& r) {
  std::vector<Subtitle> list;
  AGENT_TRY(r.begin_array("a sequence"));
  for (std::size_t i = 0;; ++i) {
    AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
    if (!more) break;
    AGENT_ASSIGN_OR_RETURN(auto subtitle, detail::at_index(read_subtitle(r), i));
    list.push_back(std::move(subtitle));
  }
  AGENT_TRY(r.end_array());
  return list;
}

json::Result<std::vector<Subtitle>> read_subtitle_list(std::string_view text) {
  return detail::read_whole(text, [](json::Reader& r) { return read_subtitle_list(r); });
}

void write_subtitle(json::Writer& w, const Subtitle& subtitle) {
  w.begin_object();
  w.key("url");
  w.string(subtitle.url.href());
  detail::write_if(w, "language", subtitle.language);
  detail::write_if(w, "label", subtitle.label);
  if (subtitle.mode) {
    w.key("mode");
    w.string(to_string(*subtitle.mode));
  }
  w.end_object();
}

void write_subtitle_list(json::Writer& w, const std::vector<Subtitle>& subtitles) {
  w.begin_array();
  for (const auto& subtitle : subtitles) write_subtitle(w, subtitle);
  w.end_array();
}

std::string serialize_subtitle(const Subtitle& subtitle) {
  json::Writer w;
  write_subtitle(w, subtitle);
  return std::move(w).str();
}

std::string serialize_subtitle_list(const std::vector<Subtitle>& subtitles) {
  json::Writer w;
  write_subtitle_list(w, subtitles);
  return std::move(w).str();
}

}  // namespace service_records
