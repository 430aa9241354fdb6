// Early return of the error of a `std::expected`, as one statement:
//
//   AGENT_TRY(db.execute(sql));                                 // void or ignored value
//   AGENT_ASSIGN_OR_RETURN(auto row, read_row(stmt));           // declares `row`
//   AGENT_ASSIGN_OR_RETURN(config.id, parse_id(text), to_open_error);   // maps the error
//   AGENT_CO_TRY(co_await client.send(request));                // in a coroutine
//   AGENT_CO_ASSIGN_OR_RETURN(auto body, co_await read(response), ApiError::from_http);
//
// The optional last argument is called with the error when the layer's error type differs;
// without it the error is returned as it is (it must convert to the function's error type).
// The expression's error is moved out. An expression or declaration that holds a top-level
// comma must be put in parentheses.
#pragma once

#include <expected>
#include <functional>
#include <utility>

namespace base::detail {

template <class E>
constexpr E&& map_error(E&& error) {
  return std::forward<E>(error);
}

template <class E, class Mapper>
constexpr decltype(auto) map_error(E&& error, Mapper&& mapper) {
  return std::invoke(std::forward<Mapper>(mapper), std::forward<E>(error));
}

}  // namespace base::detail

#define AGENT_TRY_CONCAT_INNER_(a, b) a##b
#define AGENT_TRY_CONCAT_(a, b) AGENT_TRY_CONCAT_INNER_(a, b)

#define AGENT_TRY_RETURN_ERROR_(ret, result, ...) \
  ret ::std::unexpected(::base::detail::map_error(::std::move(result).error() __VA_OPT__(, ) __VA_ARGS__))

// `bind` is `auto&&` in functions; coroutines hold the result by value, since GCC 12 mishandles
// temporaries bound to references that live across a suspension.
#define AGENT_TRY_IMPL_(ret, bind, result, expr, ...)               \
  do {                                                              \
    bind result = (expr);                                           \
    if (!result) AGENT_TRY_RETURN_ERROR_(ret, result, __VA_ARGS__); \
  } while (false)

#define AGENT_ASSIGN_OR_RETURN_IMPL_(ret, bind, result, lhs, expr, ...) \
  bind result = (expr);                                                 \
  if (!result) AGENT_TRY_RETURN_ERROR_(ret, result, __VA_ARGS__);       \
  lhs = *::std::move(result)

#define AGENT_TRY(expr, ...) \
  AGENT_TRY_IMPL_(return, auto&&, agent_try_result_, expr __VA_OPT__(, ) __VA_ARGS__)
#define AGENT_CO_TRY(expr, ...) \
  AGENT_TRY_IMPL_(co_return, auto, agent_try_result_, expr __VA_OPT__(, ) __VA_ARGS__)

#define AGENT_ASSIGN_OR_RETURN(lhs, expr, ...)                                                         \
  AGENT_ASSIGN_OR_RETURN_IMPL_(return, auto&&, AGENT_TRY_CONCAT_(agent_try_result_, __COUNTER__), lhs, \
                                     expr __VA_OPT__(, ) __VA_ARGS__)
#define AGENT_CO_ASSIGN_OR_RETURN(lhs, expr, ...)                                                       \
  AGENT_ASSIGN_OR_RETURN_IMPL_(co_return, auto, AGENT_TRY_CONCAT_(agent_try_result_, __COUNTER__), lhs, \
                               expr __VA_OPT__(, ) __VA_ARGS__)
