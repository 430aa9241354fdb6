// Arbitrary bytes into the record readers: the item configuration JSON, the item configuration
// carried by a media URL (as the query value, as its base64url form, and the bytes as the URL
// itself), and the other records read from outside input. Anything written must read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "service_records/item_cfg.hpp"
#include "service_records/link_resolution.hpp"
#include "service_records/offline_log.hpp"
#include "service_records/playback_log.hpp"
#include "service_records/session_records.hpp"
#include "service_records/subtitle.hpp"
#include "url/base64.hpp"
#include "url/url.hpp"

namespace {

using service_records::ItemCfg;

void check(bool ok) {
  if (!ok) std::abort();
}

// Asks only that both written forms can be read; exercise_url is where the values are compared.
void written_reads_back(const ItemCfg& cfg) {
  check(ItemCfg::from_json(cfg.to_json()).has_value());
  check(ItemCfg::decode(cfg.encode()).has_value());
}

void exercise_url(const url::Url& media) {
  auto cfg = ItemCfg::from_url(media);
  const url::Url removed = ItemCfg::remove_from_url(media);
  // Nothing readable may be left behind, even when the URL named the parameter more than once.
  check(!ItemCfg::from_url(removed).has_value());
  // A URL without a readable configuration goes on with a default one, so appending is tested for
  // every URL.
  const ItemCfg carried = cfg.value_or(ItemCfg{});
  // Appends to media and not to removed: the URL may still hold an old value, readable or not, and
  // the new one has to win over it.
  const url::Url appended = ItemCfg::append_to_url(media, carried);
  auto back = ItemCfg::from_url(appended);
  check(back.has_value());
  // The expected side goes through JSON as well, so a change made by that trip alone does not
  // count as a difference.
  check(*back == *ItemCfg::from_json(carried.to_json()));
  // The serialisation must parse again to the same URL.
  auto reparsed = url::Url::parse(appended.href());
  check(reparsed.has_value() && *reparsed == appended);
}

}  // namespace

// No reader's refusal ends the run, so each input is offered whole to all of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  if (auto cfg = ItemCfg::from_json(bytes)) written_reads_back(*cfg);
  if (auto cfg = ItemCfg::decode(bytes)) written_reads_back(*cfg);

  // The fragment makes appending put the query before "#t=1" instead of at the end of the text.
  const url::Url base = *url::Url::parse("https://media.example/v.mp4#t=1");
  exercise_url(ItemCfg::append_to_url(base, ItemCfg{}));
  {
    url::Url raw_value = base;
    // The serializer writes a whole pair, and substr(2) drops its "x=". Bytes of {} give
    // "x=%7B%7D" and so the value %7B%7D. The encoding keeps an & or # in the bytes from ending
    // the value, and a=1 is a foreign pair ahead of it.
    raw_value.set_query("a=1&_kxvo_item_cfg_=" +
                        url::form_urlencoded_serialize({{"x", std::string(bytes)}}).substr(2));
    exercise_url(raw_value);
    url::Url encoded_value = base;
    // Here the parameter is the only pair, so removal is also tried where no other pair remains.
    encoded_value.set_query("_kxvo_item_cfg_=" + url::base64url_encode(bytes));
    exercise_url(encoded_value);
  }
  if (auto as_url = url::Url::parse(bytes)) exercise_url(*as_url);

  if (auto list = service_records::read_subtitle_list(bytes))
    check(service_records::read_subtitle_list(service_records::serialize_subtitle_list(*list)).has_value());
  if (auto log = service_records::read_offline_playback_log(bytes))
    check(service_records::read_offline_playback_log(
              write_offline_playback_log(*log, service_records::Secrets::kInclude))
              .has_value());
  // Settings are written just to run the writer; its result is not read back.
  if (auto response = service_records::read_create_session_response(bytes))
    (void)service_records::write_settings(response->settings);
  (void)service_records::read_callback_settings_payload(bytes);
  (void)service_records::link::read_response(bytes);
  (void)service_records::deserialize_playback_log(bytes);
  if (auto bookmarks = service_records::read_bookmark_list(bytes))
    check(service_records::read_bookmark_list(service_records::write_bookmark_list(*bookmarks)).has_value());
  return 0;
}
