/*
 * Converts between JSON text and the in-memory Value tree. read_value peeks at the kind of the
 * next value, takes it from the Reader and calls itself for elements and members; a failed nested
 * read gets its index or key put in front on the way out, so the error path grows from the inside
 * outwards. Codec<Value>::write walks a tree in the same recursive way and leaves commas to the
 * Writer. parse goes one step further than the codec: it also calls finish, so text left after the
 * value is an error.
 */
#include "json/value.hpp"

#include "base/try.hpp"

namespace json {

namespace {

Result<Value> read_value(Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  switch (kind) {
    case Kind::Null: {
      AGENT_TRY(r.consume_null());
      return Value(nullptr);
    }
    case Kind::Bool: {
      AGENT_ASSIGN_OR_RETURN(auto b, r.read_bool());
      return Value(b);
    }
    case Kind::Number: {
      AGENT_ASSIGN_OR_RETURN(auto n, r.read_number("any valid JSON value"));
      switch (n.type) {
        case Number::Type::U64: return Value(n.u);
        case Number::Type::I64: return Value(n.i);
        case Number::Type::F64: return Value(n.f);
      }
      return Value(n.f);
    }
    case Kind::String: {
      AGENT_ASSIGN_OR_RETURN(auto s, r.read_string());
      return Value(std::string(s));
    }
    case Kind::Array: {
      AGENT_TRY(r.begin_array("any valid JSON value"));
      Value out = Value::array();
      for (std::size_t i = 0;; ++i) {
        AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
        if (!more) break;
        auto v = read_value(r);
        // An error in the first element of the second element gets index 0 here, then 1 in the
        // outer call.
        if (!v) return std::unexpected(std::move(v.error().prepend_index(i)));
        out.push_back(std::move(*v));
      }
      AGENT_TRY(r.end_array());
      return out;
    }
    case Kind::Object: {
      AGENT_TRY(r.begin_object("any valid JSON value"));
      Value out = Value::object();
      while (true) {
        AGENT_ASSIGN_OR_RETURN(auto key, r.next_key());
        if (!key) break;
        // Copied before the nested read moves the reader on, as the key is still needed for the
        // error path and the insertion.
        std::string k(*key);
        auto v = read_value(r);
        if (!v) return std::unexpected(std::move(v.error().prepend_key(k)));
        // A repeated key replaces the earlier value: {"a":1,"a":2} ends with a = 2.
        out[std::move(k)] = std::move(*v);
      }
      AGENT_TRY(r.end_object());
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
  AGENT_TRY(r.finish());
  return v;
}

}  // namespace json
