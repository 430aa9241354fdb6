// The common part of the errors that are one of several payloads: the payload variant, its
// queries and equality. A derived error adds its named factories and its texts:
//
//   namespace queue_errors {
//   struct ItemNotFound { ItemId id; friend bool operator==(...) = default; };
//   }
//   class QueueError : public base::VariantError<queue_errors::ItemNotFound, db_util::Error> {
//    public:
//     using VariantError::VariantError;
//     using ItemNotFound = queue_errors::ItemNotFound;
//     std::string to_string() const;
//     std::string debug() const;
//   };
//
// Any payload converts implicitly, so a function returns its payloads (or an error that one
// payload is made from) as they are.
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

namespace base {

template <class... Payloads>
class VariantError {
 public:
  using Variant = std::variant<Payloads...>;

  template <class T>
    requires(!std::derived_from<std::remove_cvref_t<T>, VariantError> &&
             std::constructible_from<Variant, T &&>)
  VariantError(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT: errors convert implicitly

  const Variant& value() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  friend bool operator==(const VariantError&, const VariantError&) = default;

 private:
  Variant value_;
};

}  // namespace base
