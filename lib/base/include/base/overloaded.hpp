// One visitor from several lambdas, for std::visit over an error's or event's variant:
//   std::visit(base::Overloaded{[](const Io& e) { ... }, [](const Closed&) { ... }}, value);
#pragma once

namespace base {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace base
