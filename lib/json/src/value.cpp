#include "json/value.hpp"

namespace json {

namespace {

Result<Value> read_value(Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  switch (*kind) {
    case Kind::Null: {
      auto n = r.consume_null();
      if (!n) return std::unexpected(std::move(n.error()));
      return Value(nullptr);
    }
    case Kind::Bool: {
      auto b = r.read_bool();
      if (!b) return std::unexpected(std::move(b.error()));
      return Value(*b);
    }
    case Kind::Number: {
      auto n = r.read_number("any valid JSON value");
      if (!n) return std::unexpected(std::move(n.error()));
      switch (n->type) {
        case Number::Type::U64: return Value(n->u);
        case Number::Type::I64: return Value(n->i);
        case Number::Type::F64: return Value(n->f);
      }
      return Value(n->f);
    }
    case Kind::String: {
      auto s = r.read_string();
      if (!s) return std::unexpected(std::move(s.error()));
      return Value(std::string(*s));
    }
    case Kind::Array: {
      if (auto b = r.begin_array("any valid JSON value"); !b)
        return std::unexpected(std::move(b.error()));
      Value out = Value::array();
      for (std::size_t i = 0;; ++i) {
        auto more = r.next_element();
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) break;
        auto v = read_value(r);
        if (!v) return std::unexpected(std::move(v.error().prepend_index(i)));
        out.push_back(std::move(*v));
      }
      if (auto e = r.end_array(); !e) return std::unexpected(std::move(e.error()));
      return out;
    }
    case Kind::Object: {
      if (auto b = r.begin_object("any valid JSON value"); !b)
        return std::unexpected(std::move(b.error()));
      Value out = Value::object();
      while (true) {
        auto key = r.next_key();
        if (!key) return std::unexpected(std::move(key.error()));
        if (!*key) break;
        std::string k(**key);
        auto v = read_value(r);
        if (!v) return std::unexpected(std::move(v.error().prepend_key(k)));
        out[std::move(k)] = std::move(*v);
      }
      if (auto e = r.end_object(); !e) return std::unexpected(std::move(e.error()));
      return out;
    }
  }
  return Value();
}

}  // namespace

Result<Value> Codec<Value>::read(Reader& r) { return read_value(r); }

void Codec<Value>::write(Writer& w, const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean: w.boolean(v.get<bool>()); return;
    case Value::value_t::number_unsigned: w.u64(v.get<std::uint64_t>()); return;
    case Value::value_t::number_integer: w.i64(v.get<std::int64_t>()); return;
    case Value::value_t::number_float: w.f64(v.get<double>()); return;
    case Value::value_t::string: w.string(v.get_ref<const std::string&>()); return;
    case Value::value_t::array:
      w.begin_array();
      for (const auto& x : v) write(w, x);
      w.end_array();
      return;
    case Value::value_t::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write(w, it.value());
      }
      w.end_object();
      return;
    default: w.null(); return;
  }
}

Result<Value> parse(std::string_view text) {
  Reader r(text);
  auto v = read_value(r);
  if (!v) return std::unexpected(std::move(v.error()));
  if (auto end = r.finish(); !end) return std::unexpected(std::move(end.error()));
  return v;
}

}  // namespace json
