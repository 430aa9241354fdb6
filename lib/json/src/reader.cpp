/*
 * Pulls JSON values one at a time out of a text in memory, without building a tree. peek() skips
 * whitespace, takes a pending colon and classifies the next byte; the typed reads parse from there
 * or report what they found instead. An object is read with begin_object(), then next_key() and
 * one value per key until no key comes back, then end_object(); arrays do the same with
 * next_element(). The position, first_, colon_pending_ and remaining_depth_ carry the state
 * between these calls. finish() comes last and rejects leftover text.
 */
#include "json/reader.hpp"

#include <array>
#include <charconv>
#include <cstring>

#include "base/quote.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "json/writer.hpp"

namespace json {

namespace {

// syntax_category() recognises these by their "EOF while" prefix, so rewording it would turn
// truncated input from an Eof error into a Syntax one.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofString = "EOF while parsing a string";

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Number::describe() const {
  switch (type) {
    case Type::U64: return "integer `" + std::to_string(u) + "`";
    case Type::I64: return "integer `" + std::to_string(i) + "`";
    case Type::F64: break;
  }
  return "floating point `" + format_f64(f) + "`";
}

Reader::Reader(std::string_view text) : text_(text) {}

// The result says whether a byte is left; callers must test it before touching text_[pos_].
bool Reader::skip_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
  return pos_ < text_.size();
}

std::pair<std::size_t, std::size_t> Reader::position_of(std::size_t offset) const {
  if (offset > text_.size()) offset = text_.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, offset - line_start};
}

static Error::Category syntax_category(std::string_view message) {
  return message.starts_with("EOF while") ? Error::Category::Eof : Error::Category::Syntax;
}

// Points at the last consumed byte: with pos_ just past it, the bytes before pos_ on the line are
// its one-based column.
Error Reader::error_here(std::string message) const {
  auto [line, column] = position_of(pos_);
  // The category is taken from the text before the move below gives that text away.
  auto category = syntax_category(message);
  return Error(std::move(message), line, column, category);
}

// Points at the byte at pos_, which has been looked at but not consumed; at the end of the text,
// position_of() clamps the offset.
Error Reader::peek_error(std::string message) const {
  auto [line, column] = position_of(pos_ + 1);
  auto category = syntax_category(message);
  return Error(std::move(message), line, column, category);
}

// Gives an error from the factory functions the current position, and leaves one that already has
// a position unchanged.
Error Reader::fix(Error e) const {
  if (!e.has_position()) {
    auto [line, column] = position_of(pos_);
    e.set_position(line, column);
  }
  return e;
}

// next_key() only notes that a colon is due; it is consumed here when the value is first looked
// at. A missing colon is therefore reported by the value read, not by next_key().
Result<void> Reader::take_colon() {
  if (!colon_pending_) return {};
  colon_pending_ = false;
  if (!skip_ws()) return std::unexpected(peek_error(std::string(kEofObject)));
  if (text_[pos_] != ':') return std::unexpected(peek_error("expected `:`"));
  ++pos_;
  return {};
}

// Judges by the first byte alone, so Kind::Null may still turn out to be a misspelt word. Nothing
// of the value is consumed, which makes a repeated call harmless.
Result<Kind> Reader::peek() {
  AGENT_TRY(take_colon());
  if (!skip_ws()) return std::unexpected(peek_error(std::string(kEofValue)));
  switch (text_[pos_]) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    case '-': return Kind::Number;
    default:
      if (is_digit(text_[pos_])) return Kind::Number;
      return std::unexpected(peek_error("expected value"));
  }
}

// Expects the first letter to be consumed already. Each byte is consumed before it is compared, so
// the error column lands on the wrong letter: "nulx" fails at column 4.
Result<void> Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) return std::unexpected(error_here(std::string(kEofValue)));
    if (text_[pos_++] != expected) return std::unexpected(error_here("expected ident"));
  }
  return {};
}

// On false the value is still unread, so the caller can go on to read it as another type.
Result<bool> Reader::consume_null() {
  AGENT_ASSIGN_OR_RETURN(auto k, peek());
  if (k != Kind::Null) return false;
  ++pos_;
  AGENT_TRY(parse_ident("ull"));
  return true;
}

// Consumes a scalar in order to describe it, so a malformed one yields its own syntax error
// instead of a type mismatch, and the position is the end of the scalar. Arrays and objects are
// named without being entered.
Error Reader::invalid_type_here(std::string_view expected) {
  auto k = peek();
  if (!k) return std::move(k.error());
  std::string found;
  switch (*k) {
    case Kind::Null: {
      ++pos_;
      if (auto i = parse_ident("ull"); !i) return std::move(i.error());
      found = "null";
      break;
    }
    case Kind::Bool: {
      bool value = text_[pos_] == 't';
      ++pos_;
      if (auto i = parse_ident(value ? "rue" : "alse"); !i) return std::move(i.error());
      found = value ? "boolean `true`" : "boolean `false`";
      break;
    }
    case Kind::Number: {
      auto n = parse_number();
      if (!n) return std::move(n.error());
      found = n->describe();
      break;
    }
    case Kind::String: {
      ++pos_;
      auto s = parse_string_body();
      if (!s) return std::move(s.error());
      found = "string " + base::debug_quote(*s);
      break;
    }
    case Kind::Array: found = "sequence"; break;
    case Kind::Object: found = "map"; break;
  }
  return fix(invalid_type(found, expected));
}

Result<bool> Reader::read_bool(std::string_view expected) {
  AGENT_ASSIGN_OR_RETURN(auto k, peek());
  if (k != Kind::Bool) return std::unexpected(invalid_type_here(expected));
  bool value = text_[pos_] == 't';
  ++pos_;
  AGENT_TRY(parse_ident(value ? "rue" : "alse"));
  return value;
}

// The returned view is a slice of the input, or of scratch_ if the string had escapes. The next
// string with an escape overwrites scratch_, even one passed over by skip_value(), so copy the
// view before reading on if it must last.
Result<std::string_view> Reader::read_string(std::string_view expected) {
  AGENT_ASSIGN_OR_RETURN(auto k, peek());
  if (k != Kind::String) return std::unexpected(invalid_type_here(expected));
  ++pos_;
  return parse_string_body();
}

// Starts just past the opening quote and ends just past the closing one. A string without escapes
// is returned without copying; otherwise the plain runs and the decoded escapes are joined in
// scratch_. For a\nb, the run "a" is copied, then a newline, then the final run "b".
Result<std::string_view> Reader::parse_string_body() {
  const std::size_t size = text_.size();
  const char* data = text_.data();
  std::size_t run = pos_;  // start of the bytes not yet copied
  bool escaped = false;
  while (true) {
    // Plain bytes: stop only at a quote, a backslash or a control character.
    while (pos_ < size) {
      auto c = static_cast<unsigned char>(data[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ >= size) return std::unexpected(error_here(std::string(kEofString)));
    char c = data[pos_];
    if (c == '"') {
      std::string_view out;
      if (escaped) {
        scratch_.append(data + run, pos_ - run);
        out = scratch_;
      } else {
        out = text_.substr(run, pos_ - run);
      }
      ++pos_;
      // Checking the decoded result is enough for both sources, since surrogate escapes that form
      // no pair have been refused by then.
      if (!base::is_valid_utf8(out)) return std::unexpected(error_here("invalid unicode code point"));
      return out;
    }
    if (c != '\\') {
      ++pos_;
      return std::unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // Clearing waits for the first escape, so reading plain strings leaves an earlier view into
    // scratch_ intact.
    if (!escaped) {
      scratch_.clear();
      escaped = true;
    }
    scratch_.append(data + run, pos_ - run);
    ++pos_;
    if (pos_ >= size) return std::unexpected(peek_error(std::string(kEofString)));
    char e = data[pos_++];
    switch (e) {
      case '"': scratch_.push_back('"'); break;
      case '\\': scratch_.push_back('\\'); break;
      case '/': scratch_.push_back('/'); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        // Takes all four digits before reporting a bad one, so that error points at the fourth
        // digit. With fewer than four bytes left, it moves to the end of the text and reports EOF.
        auto hex4 = [&]() -> Result<std::uint32_t> {
          if (size - pos_ < 4) {
            pos_ = size;
            return std::unexpected(error_here(std::string(kEofString)));
          }
          std::uint32_t v = 0;
          bool ok = true;
          for (int i = 0; i < 4; ++i) {
            int h = hex_value(data[pos_ + i]);
            ok = ok && h >= 0;
            v = (v << 4) | static_cast<std::uint32_t>(h < 0 ? 0 : h);
          }
          pos_ += 4;
          if (!ok) return std::unexpected(error_here("invalid escape"));
          return v;
        };
        AGENT_ASSIGN_OR_RETURN(auto n, hex4());
        std::uint32_t cp = n;
        // A low surrogate can't come first; it is valid only as the second half of a pair.
        if (cp >= 0xDC00 && cp <= 0xDFFF)
          return std::unexpected(error_here("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          for (char want : {'\\', 'u'}) {
            if (pos_ >= size) return std::unexpected(peek_error(std::string(kEofString)));
            if (data[pos_++] != want) return std::unexpected(error_here("unexpected end of hex escape"));
          }
          AGENT_ASSIGN_OR_RETURN(auto low, hex4());
          if (low < 0xDC00 || low > 0xDFFF)
            return std::unexpected(error_here("lone leading surrogate in hex escape"));
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        base::append_utf8(scratch_, cp);
        break;
      }
      default: return std::unexpected(error_here("invalid escape"));
    }
    // The next plain run starts after the escape, so its raw bytes are not copied as well.
    run = pos_;
  }
}

// Starts at a minus sign or digit. The grammar is checked by hand while the integer value is
// gathered; fractions, exponents and integers that don't fit go on to from_chars. With convert
// false only the grammar counts, and the returned Number holds no value.
Result<Number> Reader::parse_number(bool convert) {
  const std::size_t start = pos_;
  const std::size_t size = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= size) return std::unexpected(error_here(std::string(kEofValue)));
  char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  // A zero must stand alone before a point or exponent: 0.5 passes, 05 does not.
  if (first == '0') {
    if (pos_ < size && is_digit(text_[pos_])) return std::unexpected(peek_error("invalid number"));
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (pos_ < size && is_digit(text_[pos_])) {
      auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (!overflow) {
        constexpr std::uint64_t kMax = ~std::uint64_t{0};
        // Tests before multiplying, because the product would wrap. The limit is
        // 18446744073709551615, so after 1844674407370955161 a digit up to 5 still fits and 6
        // overflows. Digits after an overflow are still consumed.
        if (significand > kMax / 10 || (significand == kMax / 10 && d > kMax % 10)) overflow = true;
        else significand = significand * 10 + d;
      }
      ++pos_;
    }
  } else {
    return std::unexpected(error_here("invalid number"));
  }
  bool integer = true;
  if (pos_ < size && text_[pos_] == '.') {
    integer = false;
    ++pos_;
    if (pos_ >= size) return std::unexpected(peek_error(std::string(kEofValue)));
    if (!is_digit(text_[pos_])) return std::unexpected(peek_error("invalid number"));
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
  }
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integer = false;
    ++pos_;
    if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= size) return std::unexpected(error_here(std::string(kEofValue)));
    if (!is_digit(text_[pos_++])) return std::unexpected(error_here("invalid number"));
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
  }
  Number n;
  if (!convert) return n;
  if (integer && !overflow) {
    if (!negative) {
      n.type = Number::Type::U64;
      n.u = significand;
      return n;
    }
    // The bound includes 2^63, the magnitude of INT64_MIN. Negating in unsigned arithmetic handles
    // that value too, where negating a signed integer would overflow.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      n.type = Number::Type::I64;
      n.i = static_cast<std::int64_t>(~significand + 1);
      return n;
    }
    // -0 and integers below the signed range are doubles, as the number grammar reads them.
  }
  n.type = Number::Type::F64;
  const char* b = text_.data() + start;
  const char* e = text_.data() + pos_;
  double v = 0;
  auto [ptr, ec] = std::from_chars(b, e, v);
  // from_chars leaves v unset in this case and uses the same code for too large and too small.
  if (ec == std::errc::result_out_of_range) {
    // Either beyond the double range or below its smallest step: tell them apart by the
    // decimal exponent of the first non-zero digit.
    long exponent = 0;
    long digits_before_point = 0;
    bool seen_nonzero = false;
    long leading_fraction_zeros = 0;
    const char* p = b + (negative ? 1 : 0);
    for (; p < e && is_digit(*p); ++p) {
      if (*p != '0') seen_nonzero = true;
      if (seen_nonzero) ++digits_before_point;
    }
    if (p < e && *p == '.') {
      for (++p; p < e && is_digit(*p); ++p) {
        if (!seen_nonzero && *p == '0') ++leading_fraction_zeros;
        else seen_nonzero = true;
      }
    }
    if (p < e && (*p == 'e' || *p == 'E')) {
      ++p;
      bool neg_exp = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      for (; p < e; ++p) {
        // Growth stops once the exponent has nine digits, so a long run of digits can't overflow
        // even a 32-bit long.
        if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
      }
      if (neg_exp) exponent = -exponent;
    }
    // 1e400 has one digit before the point, giving 0 + 400 = 400, which is out of range.
    // 0.001e-400 has two leading fraction zeros, giving -400 - 2 - 1 = -403, which becomes zero
    // with its sign kept.
    long magnitude =
        digits_before_point > 0 ? digits_before_point - 1 + exponent : exponent - leading_fraction_zeros - 1;
    if (magnitude > 0) return std::unexpected(error_here("number out of range"));
    v = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != e) {
    return std::unexpected(error_here("invalid number"));
  }
  n.f = v;
  return n;
}

Result<Number> Reader::read_number(std::string_view expected) {
  AGENT_ASSIGN_OR_RETURN(auto k, peek());
  if (k != Kind::Number) return std::unexpected(invalid_type_here(expected));
  return parse_number();
}

// A negative integer is an invalid value, whereas any double, 5.0 included, is an invalid type.
Result<std::uint64_t> Reader::read_u64(std::string_view expected) {
  AGENT_ASSIGN_OR_RETURN(auto n, read_number(expected));
  switch (n.type) {
    case Number::Type::U64: return n.u;
    case Number::Type::I64: return std::unexpected(fix(invalid_value(n.describe(), expected)));
    case Number::Type::F64: break;
  }
  return std::unexpected(fix(invalid_type(n.describe(), expected)));
}

// The two ends fail differently: 9223372036854775808 is parsed as U64 and is an invalid value,
// while -9223372036854775809 is already a double and so an invalid type.
Result<std::int64_t> Reader::read_i64(std::string_view expected) {
  AGENT_ASSIGN_OR_RETURN(auto n, read_number(expected));
  switch (n.type) {
    case Number::Type::U64:
      if (n.u > static_cast<std::uint64_t>(INT64_MAX))
        return std::unexpected(fix(invalid_value(n.describe(), expected)));
      return static_cast<std::int64_t>(n.u);
    case Number::Type::I64: return n.i;
    case Number::Type::F64: break;
  }
  return std::unexpected(fix(invalid_type(n.describe(), expected)));
}

// Integers are accepted too, but those beyond 2^53 may be rounded: 9007199254740993 becomes
// 9007199254740992.
Result<double> Reader::read_f64(std::string_view expected) {
  AGENT_ASSIGN_OR_RETURN(auto n, read_number(expected));
  switch (n.type) {
    case Number::Type::U64: return static_cast<double>(n.u);
    case Number::Type::I64: return static_cast<double>(n.i);
    case Number::Type::F64: break;
  }
  return n.f;
}

// The counter is lowered before the test, so a starting value of N allows N - 1 open containers.
// Each successful close must raise it again.
Result<void> Reader::enter() {
  if (--remaining_depth_ == 0) return std::unexpected(peek_error("recursion limit exceeded"));
  ++pos_;
  first_ = true;
  return {};
}

Result<void> Reader::begin_object(std::string_view expected) {
  AGENT_ASSIGN_OR_RETURN(auto k, peek());
  if (k != Kind::Object) return std::unexpected(invalid_type_here(expected));
  return enter();
}

// Leaves the closing brace for end_object(). The value of the previous key must be read or skipped
// before the next call, or its colon is met where a comma is expected.
Result<std::optional<std::string_view>> Reader::next_key() {
  if (!skip_ws()) return std::unexpected(peek_error(std::string(kEofObject)));
  char c = text_[pos_];
  if (c == '}') return std::optional<std::string_view>{};
  // The first member has no comma before it; clearing the flag makes one mandatory from then on.
  if (first_) {
    first_ = false;
  } else if (c == ',') {
    ++pos_;
    if (!skip_ws()) return std::unexpected(peek_error(std::string(kEofValue)));
    c = text_[pos_];
    if (c == '}') return std::unexpected(peek_error("trailing comma"));
  } else {
    return std::unexpected(peek_error("expected `,` or `}`"));
  }
  if (c != '"') return std::unexpected(peek_error("key must be a string"));
  ++pos_;
  AGENT_ASSIGN_OR_RETURN(auto key, parse_string_body());
  colon_pending_ = true;
  return std::optional<std::string_view>{key};
}

// Succeeds only at the closing brace, so a caller that stops before the last member gets an error.
Result<void> Reader::end_object() {
  colon_pending_ = false;
  if (!skip_ws()) return std::unexpected(peek_error(std::string(kEofObject)));
  char c = text_[pos_];
  if (c == '}') {
    ++pos_;
    ++remaining_depth_;
    // The closed container was itself a value of the enclosing one, whose next entry therefore
    // needs a comma.
    first_ = false;
    return {};
  }
  if (c == ',') return std::unexpected(peek_error("trailing comma"));
  return std::unexpected(peek_error("trailing characters"));
}

// Differs from end_object() in its errors, which use one message for any other byte and point at
// the last consumed byte, and in leaving colon_pending_ alone.
Result<void> Reader::end_enum_object() {
  if (!skip_ws()) return std::unexpected(error_here(std::string(kEofObject)));
  if (text_[pos_] != '}') return std::unexpected(error_here("expected value"));
  ++pos_;
  ++remaining_depth_;
  first_ = false;
  return {};
}

Result<void> Reader::begin_array(std::string_view expected) {
  AGENT_ASSIGN_OR_RETURN(auto k, peek());
  if (k != Kind::Array) return std::unexpected(invalid_type_here(expected));
  return enter();
}

// True means only that an element is due, with pos_ at or before it; the element is checked when
// it is read. The closing bracket stays for end_array().
Result<bool> Reader::next_element() {
  if (!skip_ws()) return std::unexpected(peek_error(std::string(kEofList)));
  char c = text_[pos_];
  if (c == ']') return false;
  if (first_) {
    first_ = false;
    return true;
  }
  if (c != ',') return std::unexpected(peek_error("expected `,` or `]`"));
  ++pos_;
  if (!skip_ws()) return std::unexpected(peek_error(std::string(kEofValue)));
  if (text_[pos_] == ']') return std::unexpected(peek_error("trailing comma"));
  return true;
}

Result<void> Reader::end_array() {
  if (!skip_ws()) return std::unexpected(peek_error(std::string(kEofList)));
  char c = text_[pos_];
  if (c == ']') {
    ++pos_;
    ++remaining_depth_;
    first_ = false;
    return {};
  }
  // Looks past the comma to tell [1,] from an array with more elements than the caller wanted.
  if (c == ',') {
    ++pos_;
    if (skip_ws() && text_[pos_] == ']') return std::unexpected(peek_error("trailing comma"));
  }
  return std::unexpected(peek_error("trailing characters"));
}

Result<void> Reader::skip_value() {
  // Iterative, so that the nesting costs no stack; the depth limit still applies.
  std::array<bool, 128> in_object{};  // per open container: object (true) or array (false)
  // The in_object array has no bounds check of its own: enter() must refuse a container before
  // depth passes its 128 slots, so a higher depth limit needs a larger array.
  std::size_t depth = 0;
  // Besides checking for a value, this takes the colon still pending after next_key(); the loop
  // below handles the colons of nested members itself.
  AGENT_TRY(peek());
  const bool first = first_;  // the enclosing container's state, which enter() resets
  while (true) {
    // One value at the current byte.
    if (!skip_ws()) return std::unexpected(peek_error(std::string(kEofValue)));
    char c = text_[pos_];
    bool opened = false;
    switch (c) {
      case 'n':
        ++pos_;
        if (auto i = parse_ident("ull"); !i) return i;
        break;
      case 't':
        ++pos_;
        if (auto i = parse_ident("rue"); !i) return i;
        break;
      case 'f':
        ++pos_;
        if (auto i = parse_ident("alse"); !i) return i;
        break;
      case '"': {
        ++pos_;
        AGENT_TRY(parse_string_body());
        break;
      }
      case '[':
      case '{':
        if (auto e = enter(); !e) return e;
        in_object[depth++] = c == '{';
        opened = true;
        break;
      default:
        if (c == '-' || is_digit(c)) {
          AGENT_TRY(parse_number(false));
          break;
        }
        return std::unexpected(peek_error("expected value"));
    }
    // Straight after an opening bracket no comma may come; after a finished value or container one
    // is required.
    bool accept_comma = !opened;
    // Close finished containers, then move to the next member or element.
    while (true) {
      if (depth == 0) {
        // Without this, skipping an empty array would leave first_ set, and the next entry would
        // be accepted without its comma.
        first_ = first;
        return {};
      }
      bool object = in_object[depth - 1];
      if (!skip_ws()) return std::unexpected(peek_error(std::string(object ? kEofObject : kEofList)));
      char d = text_[pos_];
      if (d == (object ? '}' : ']')) {
        ++pos_;
        ++remaining_depth_;
        --depth;
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        if (d != ',')
          return std::unexpected(peek_error(object ? "expected `,` or `}`" : "expected `,` or `]`"));
        ++pos_;
      }
      break;
    }
    // Members need their key and colon consumed here, so that the outer loop starts at a value in
    // both kinds of container.
    if (in_object[depth - 1]) {
      if (!skip_ws()) return std::unexpected(peek_error(std::string(kEofObject)));
      if (text_[pos_] != '"') return std::unexpected(peek_error("key must be a string"));
      ++pos_;
      AGENT_TRY(parse_string_body());
      if (!skip_ws()) return std::unexpected(peek_error(std::string(kEofObject)));
      if (text_[pos_] != ':') return std::unexpected(peek_error("expected `:`"));
      ++pos_;
    }
  }
}

// Returns the value's own text without whitespace between tokens: { "a b" : 1 } becomes {"a b":1}.
// Escapes and number spellings are kept as written.
Result<std::string> Reader::read_raw() {
  AGENT_TRY(peek());
  const std::size_t start = pos_;
  // The whole value is validated first, so the copy loop below can assume closed strings and
  // complete escapes.
  AGENT_TRY(skip_value());
  std::string out;
  out.reserve(pos_ - start);
  bool in_string = false;
  for (std::size_t i = start; i < pos_; ++i) {
    char c = text_[i];
    if (in_string) {
      out.push_back(c);
      // Copies the escaped byte along with its backslash, so that \" does not end the string.
      if (c == '\\') out.push_back(text_[++i]);
      else if (c == '"') in_string = false;
    } else if (!is_ws(c)) {
      out.push_back(c);
      in_string = c == '"';
    }
  }
  return out;
}

// Call it after the top-level value; without it, the 2 in "1 2" would go unnoticed.
Result<void> Reader::finish() {
  if (skip_ws()) return std::unexpected(peek_error("trailing characters"));
  return {};
}

}  // namespace json
