/*
 * Exercises the macros that unwrap a std::expected or leave the enclosing function with its error.
 * Small helpers that fail on negative numbers are chained in plain functions and in coroutines,
 * with and without a function that converts the error to another type. The tests pick inputs that
 * make a chosen step fail, then look at the error, or at a counter, to see where the chain
 * stopped.
 */
#include "base/try.hpp"

#include <expected>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace {

enum class LowError { Broken };
struct HighError {
  std::string what;
};

HighError lift(LowError) { return HighError{"lifted"}; }

std::expected<int, LowError> parse(int n) {
  if (n < 0) return std::unexpected(LowError::Broken);
  return n * 2;
}

std::expected<void, LowError> check(int n) {
  if (n < 0) return std::unexpected(LowError::Broken);
  return {};
}

// For n = 7, parse gives 14 and check(4) passes, so the counter goes up. For n = 3, parse gives 6
// and check(-4) fails before the counter is touched.
std::expected<int, LowError> doubled_then_checked(int n, int* reached) {
  AGENT_ASSIGN_OR_RETURN(const auto value, parse(n));
  AGENT_TRY(check(value - 10));
  ++*reached;
  return value;
}

std::expected<std::string, HighError> mapped(int n) {
  std::string out;
  // Each step doubles: n = 3 gives first = 6 and second = 12. With n = 0 both reads give 0, and
  // check(-1) is what fails.
  AGENT_ASSIGN_OR_RETURN(auto first, parse(n), lift);
  AGENT_ASSIGN_OR_RETURN(auto second, parse(first), [](LowError) { return HighError{"second"}; });
  AGENT_TRY(check(n - 1), lift);
  out = std::to_string(second);
  return out;
}

TEST(Try, ReturnsTheFirstErrorAndStopsThere) {
  int reached = 0;
  EXPECT_EQ(doubled_then_checked(7, &reached), 14);
  EXPECT_EQ(doubled_then_checked(-1, &reached), std::unexpected(LowError::Broken));
  EXPECT_EQ(doubled_then_checked(3, &reached), std::unexpected(LowError::Broken));
  EXPECT_EQ(reached, 1);
}

TEST(Try, MapsTheErrorWhenTheLayerChanges) {
  EXPECT_EQ(mapped(3).value(), "12");
  EXPECT_EQ(mapped(-3).error().what, "lifted");
  EXPECT_EQ(mapped(0).error().what, "lifted");  // from the check, after both reads passed
}

boost::asio::awaitable<std::expected<int, HighError>> co_sum(int a, int b) {
  AGENT_CO_ASSIGN_OR_RETURN(auto x, parse(a), lift);
  AGENT_CO_ASSIGN_OR_RETURN(auto y, parse(b), [](LowError) { return HighError{"b"}; });
  AGENT_CO_TRY(check(x + y), lift);
  co_return x + y;
}

boost::asio::awaitable<std::expected<void, LowError>> co_check(int n) {
  AGENT_CO_TRY(check(n));
  co_return std::expected<void, LowError>{};
}

template <class T>
T run(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  auto future = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  // Runs the coroutine to its end on this thread, so the future is ready when get() reads it.
  io.run();
  return future.get();
}

TEST(Try, CoroutineFormsReturnFromTheCoroutine) {
  EXPECT_EQ(run(co_sum(1, 2)).value(), 6);
  EXPECT_EQ(run(co_sum(-1, 2)).error().what, "lifted");
  EXPECT_EQ(run(co_sum(1, -2)).error().what, "b");
  EXPECT_TRUE(run(co_check(1)).has_value());
  EXPECT_EQ(run(co_check(-1)), std::unexpected(LowError::Broken));
}

}  // namespace
