#include "decode.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include <uchardet.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucsdet.h>
#include <unicode/ustring.h>

#include "base/utf8.hpp"
#include "text.hpp"

namespace subtitle::decode {
namespace {

constexpr std::string_view kWindows1252 = "windows-1252";
constexpr std::string_view kReplacement = "replacement";

// Decoders replace what they cannot read with U+FFFD, never with a codepage's own
// substitution character.
void replace_with_fffd(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                       UConverterCallbackReason reason, UErrorCode* err) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  *err = U_ZERO_ERROR;
  static const UChar kReplacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

std::string utf16_to_utf8(const std::u16string& units) {
  std::string out;
  UErrorCode err = U_ZERO_ERROR;
  int32_t needed = 0;
  u_strToUTF8WithSub(nullptr, 0, &needed, units.data(), static_cast<int32_t>(units.size()), 0xFFFD, nullptr,
                     &err);
  if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return out;
  out.resize(static_cast<std::size_t>(needed));
  err = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), needed, &needed, units.data(), static_cast<int32_t>(units.size()), 0xFFFD,
                     nullptr, &err);
  if (U_FAILURE(err)) out.clear();
  return out;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

Converter open_converter(const char* name) {
  UErrorCode err = U_ZERO_ERROR;
  Converter cnv(ucnv_open(name, &err));
  if (U_FAILURE(err)) return nullptr;
  ucnv_setToUCallBack(cnv.get(), &replace_with_fffd, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return nullptr;
  return cnv;
}

std::u16string icu_decode(UConverter* cnv, std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() + 16);
  std::array<UChar, 8192> buffer{};
  const char* source = bytes.data();
  const char* source_end = bytes.data() + bytes.size();
  while (true) {
    UChar* target = buffer.data();
    UErrorCode err = U_ZERO_ERROR;
    ucnv_toUnicode(cnv, &target, buffer.data() + buffer.size(), &source, source_end, nullptr, true, &err);
    out.append(reinterpret_cast<const char16_t*>(buffer.data()),
               static_cast<std::size_t>(target - buffer.data()));
    if (err == U_BUFFER_OVERFLOW_ERROR) continue;
    break;
  }
  return out;
}

// The Encoding Standard's windows-1252, which also serves ASCII and ISO-8859-1.
std::string decode_windows_1252(std::string_view bytes) {
  static constexpr std::array<char16_t, 32> kHigh = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    char32_t c = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string decode_as(std::string_view encoding, std::string_view bytes) {
  if (encoding == kWindows1252) return decode_windows_1252(bytes);
  // The Encoding Standard's decoder for the escape-based encodings that let ASCII bytes stand
  // for other characters: the whole input is one error.
  if (encoding == kReplacement) return bytes.empty() ? std::string() : std::string("\uFFFD");
  if (encoding == "UTF-8" && base::is_valid_utf8(bytes)) return std::string(bytes);
  Converter cnv = open_converter(std::string(encoding).c_str());
  if (!cnv) return decode_windows_1252(bytes);
  std::u16string units = icu_decode(cnv.get(), bytes);
  if (encoding == "windows-949") {
    // The platform table maps the byte 0x80, the bytes that lead nothing and the
    // user-defined area to U+0080 and private-use characters; the Encoding Standard's
    // EUC-KR reads all of them as errors.
    for (char16_t& u : units) {
      if (u == 0x80 || (u >= 0xE000 && u <= 0xF8FF)) u = 0xFFFD;
    }
  }
  return utf16_to_utf8(units);
}

// The detector's charset names, as the Encoding Standard's labels resolve them.
std::string encoding_for(std::string_view detected) {
  struct Alias {
    std::string_view detected;
    std::string_view encoding;
  };
  static constexpr Alias kAliases[] = {
      {"", kWindows1252},
      {"ASCII", kWindows1252},
      {"ISO-8859-1", kWindows1252},
      {"WINDOWS-1252", kWindows1252},
      {"ISO-8859-9", "windows-1254"},
      {"ISO-8859-11", "windows-874"},
      {"TIS-620", "windows-874"},
      {"EUC-KR", "windows-949"},
      {"UHC", "windows-949"},
      {"CP949", "windows-949"},
      {"GB2312", "GB18030"},
      {"GBK", "GB18030"},
      {"BIG5", "Big5-HKSCS"},
      {"SHIFT_JIS", "windows-31j"},
      {"MAC-CYRILLIC", "x-mac-cyrillic"},
      {"HZ-GB-2312", kReplacement},
      {"ISO-2022-KR", kReplacement},
      {"ISO-2022-CN", kReplacement},
      {"ISO-2022-CN-EXT", kReplacement},
  };
  // Detectors spell names differently ("SHIFT_JIS", "Shift_JIS"): letter case does not count.
  const std::string upper = text::ascii_upper(detected);
  for (const Alias& a : kAliases) {
    if (a.detected == upper) return std::string(a.encoding);
  }
  return std::string(detected);
}

// UTF-16 without a mark, which the platform detector takes for ASCII with NULs: subtitle text
// is mostly ASCII (times, digits, line feeds, tags), and each ASCII character puts a NUL into
// the high byte of its unit. Units whose low byte is NUL (U+0100, U+4E00, U+AC00, ...) are
// far fewer. The beginning of the file tells, and spares a pass over a large one.
std::optional<std::string_view> utf16_without_mark(std::string_view bytes) {
  constexpr std::size_t kSample = 64 * 1024;
  bytes = bytes.substr(0, kSample);
  const std::size_t units = bytes.size() / 2;
  if (units < 2) return std::nullopt;
  std::size_t nul_high_le = 0;  // NUL in the second byte of a unit
  std::size_t nul_high_be = 0;  // NUL in the first byte
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    nul_high_be += bytes[i] == '\0';
    nul_high_le += bytes[i + 1] == '\0';
  }
  if (nul_high_le >= units / 4 && nul_high_be * 4 < nul_high_le) return "UTF-16LE";
  if (nul_high_be >= units / 4 && nul_high_le * 4 < nul_high_be) return "UTF-16BE";
  return std::nullopt;
}

bool is_unicode_form(std::string_view name) { return text::ascii_upper(name).starts_with("UTF-"); }

// The best legacy charset of the second detector, which ranks every charset it considers.
std::string best_legacy_guess(std::string_view bytes) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&err), &ucsdet_close);
  if (U_FAILURE(err)) return std::string(kWindows1252);
  bytes = bytes.substr(0, std::numeric_limits<int32_t>::max());
  ucsdet_setText(detector.get(), bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &err);
  if (U_FAILURE(err)) return std::string(kWindows1252);
  for (int32_t i = 0; i < count; ++i) {
    const char* name = ucsdet_getName(matches[i], &err);
    if (U_FAILURE(err)) return std::string(kWindows1252);
    if (!is_unicode_form(name)) return encoding_for(name);
  }
  return std::string(kWindows1252);
}

// The platform detector's guess for bytes that are neither UTF-16 nor UTF-8 with other than
// ASCII (decode_bytes settles those first). It may answer UTF-8 for bytes that are not: it
// stops at its first confident guess, and CP949 pairs such as "체크" are UTF-8 pairs too. Such
// bytes are decoded in the second detector's best legacy guess.
std::string detect(std::string_view bytes, Utf8Form form) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(uchardet_new(),
                                                                                          &uchardet_delete);
  if (!detector) return std::string(kWindows1252);
  if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0) return std::string(kWindows1252);
  uchardet_data_end(detector.get());
  const char* name = uchardet_get_charset(detector.get());
  std::string encoding = encoding_for(name == nullptr ? "" : name);
  if (form == Utf8Form::Invalid && encoding == "UTF-8") return best_legacy_guess(bytes);
  return encoding;
}

}  // namespace

bool decodes_to_itself(std::string_view bytes) {
  char previous = 0;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0' || c == '\x1B' || (c == '{' && previous == '~'))
      return false;
    previous = c;
  }
  return true;
}

Utf8Form utf8_form(std::string_view bytes) {
  const auto high =
      std::find_if(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (high == bytes.end()) return Utf8Form::Ascii;
  return base::is_valid_utf8(bytes.substr(static_cast<std::size_t>(high - bytes.begin())))
             ? Utf8Form::NonAscii
             : Utf8Form::Invalid;
}

std::string_view decode_bytes(std::string_view bytes, std::string& storage) {
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) {
    std::string_view rest = bytes.substr(3);
    if (base::is_valid_utf8(rest)) return rest;
    return storage = decode_as("UTF-8", rest);
  }
  if (bytes.starts_with("\xFF\xFE")) return storage = decode_as("UTF-16LE", bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF")) return storage = decode_as("UTF-16BE", bytes.substr(2));
  // Without a mark, the charset is detected over all the bytes with UTF-8 permitted. What
  // the platform detector cannot tell from ASCII decodes to itself whatever it answers.
  if (decodes_to_itself(bytes)) return bytes;
  // UTF-16 goes first, since NULs between ASCII letters are valid UTF-8 too.
  if (auto utf16 = utf16_without_mark(bytes)) return storage = decode_as(*utf16, bytes);
  // Valid UTF-8 that holds other than ASCII is UTF-8: the platform detector's own models take
  // short texts such as "Straße" for IBM852.
  const Utf8Form form = utf8_form(bytes);
  if (form == Utf8Form::NonAscii) return bytes;
  return storage = decode_as(detect(bytes, form), bytes);
}

}  // namespace subtitle::decode
