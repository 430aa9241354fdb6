/*
 * Interprets a received response: whether its status is an error, how long its body was announced
 * to be, whether the body is content-coded, and what its text is in UTF-8. Text goes through ICU
 * in two steps, from the declared charset to UTF-16 and from there to UTF-8. A header that cannot
 * be understood counts as absent rather than failing the response.
 */
#include "http_client/response.hpp"

#include <charconv>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "http_client/status.hpp"

namespace http_client {
namespace {

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The charset parameter of a Content-Type value, unquoted.
std::string charset_of(std::string_view content_type) {
  std::size_t pos = 0;
  while ((pos = content_type.find(';', pos)) != std::string_view::npos) {
    // Stepping past the semicolon lets each continue below search for the next one instead of
    // finding this one again.
    ++pos;
    std::string_view param = content_type.substr(pos);
    param = trim(param.substr(0, param.find(';')));
    const auto eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (!header_name_equals(trim(param.substr(0, eq)), "charset")) continue;
    std::string_view value = trim(param.substr(eq + 1));
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return std::string(value);
  }
  return {};
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// Gives nothing when ICU does not know the charset or a conversion fails, which leaves the
// fallback to the caller.
std::optional<std::string> decode(std::string_view bytes, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterClose> converter(ucnv_open(charset.c_str(), &status));
  if (U_FAILURE(status)) return std::nullopt;
  std::u16string units(bytes.size() * 2 + 1, u'\0');
  status = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(converter.get(), units.data(), static_cast<int32_t>(units.size()),
                                       bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  units.resize(static_cast<std::size_t>(length));
  // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair takes four for its two
  // units, so 5 units fit in the 16 bytes reserved, terminator included.
  std::string out(units.size() * 3 + 1, '\0');
  int32_t written = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, units.data(),
                     static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace

std::optional<Error> ResponseHead::status_error() const {
  if (!is_error_status(status)) return std::nullopt;
  return Error::from_status(status, url);
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
  auto value = headers.get("content-length");
  if (!value) return std::nullopt;
  const std::string_view text = trim(*value);
  std::uint64_t length = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length);
  // The whole value must be one number that fits 64 bits: "42" gives 42, while "42, 42" stops at
  // the comma and, like "-1", gives nothing.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

// True once any coding other than identity is named: "identity, gzip" skips the first item and
// answers on the second.
bool ResponseHead::content_coded() const {
  for (const auto& header : headers) {
    if (!header_name_equals(header.name, "content-encoding")) continue;
    std::string_view codings = header.value;
    while (!codings.empty()) {
      const auto comma = codings.find(',');
      const std::string_view coding = trim(codings.substr(0, comma));
      if (!coding.empty() && !header_name_equals(coding, "identity")) return true;
      // Without this exit the last item would repeat forever, because npos + 1 wraps to 0 and
      // removes nothing.
      if (comma == std::string_view::npos) break;
      codings.remove_prefix(comma + 1);
    }
  }
  return false;
}

std::string Response::text() const {
  std::string charset = charset_of(headers.get("content-type").value_or(""));
  if (!charset.empty()) {
    if (auto decoded = decode(body, charset)) return *decoded;
  }
  // Also the route for an unknown charset; if even this conversion fails, the body is returned
  // byte for byte.
  return decode(body, "UTF-8").value_or(body);
}

}  // namespace http_client
