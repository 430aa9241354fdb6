// The service's answer to a link resolution: the media URLs kept under one link id.
#pragma once

#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "service_records/value_forms.hpp"
#include "url/url.hpp"

namespace service_records::link {

struct Data {
  std::vector<url::Url> url;  // in answer order; may be empty

  friend bool operator==(const Data&, const Data&) = default;
};

struct Response {
  Data data;

  friend bool operator==(const Response&, const Response&) = default;
};

// The whole answer body: {"data":{"url":[...]}} or the one-element array forms, white space
// around it and nothing else. Not the service envelope: other keys are ignored.
[[nodiscard]] json::Result<Response> read_response(std::string_view body);

}  // namespace service_records::link

template <>
struct json::Fields<service_records::link::Data> {
  using T = service_records::link::Data;
  static constexpr std::string_view name = "Data";
  static constexpr bool accepts_array = true;
  static constexpr auto value =
      std::tuple{json::field("url", &T::url).with_codec(service_records::UrlListCodec{})};
};

template <>
struct json::Fields<service_records::link::Response> {
  using T = service_records::link::Response;
  static constexpr std::string_view name = "Response";
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{json::field("data", &T::data)};
};
