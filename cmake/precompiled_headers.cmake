# The sanitized clang build precompiles the third-party headers most sources include, once for the
# libraries and once for the tests (with the test framework's), and the libraries, their tests and
# the larger desktop targets read them from there: clang reads a precompiled header lazily, so a
# unit that uses little of it pays little. They are made with Asio's settings (and the test
# framework's), which every target that reads them takes too; its own definitions follow them
# (none of those changes what these headers declare). Clang takes a precompiled header only into
# code of the same kind: not into position-independent code or code built with -pthread.
set(AGENT_PRECOMPILED_HEADERS
    <algorithm> <chrono> <cstdint> <expected> <filesystem> <functional> <map> <memory> <optional>
    <string> <string_view> <vector>
    <boost/asio/awaitable.hpp> <boost/asio/co_spawn.hpp> <boost/asio/io_context.hpp>
    <boost/asio/ip/tcp.hpp> <boost/asio/steady_timer.hpp> <boost/beast/http.hpp>
    <fmt/format.h> <nlohmann/json.hpp> <SQLiteCpp/SQLiteCpp.h>)
set(AGENT_PRECOMPILED_TEST_HEADERS ${AGENT_PRECOMPILED_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)

# The headers of the list <headers> (a variable name) precompiled for <target>'s own units.
function(agent_precompile_for target headers)
  set(list ${${headers}})
  list(TRANSFORM list PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
  list(TRANSFORM list APPEND ">")
  target_precompile_headers(${target} PRIVATE ${list})
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fpch-instantiate-templates>)
endfunction()

if(AGENT_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(anchor ${CMAKE_BINARY_DIR}/precompiled_headers.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "")
  add_library(agent_precompiled OBJECT ${anchor})
  target_link_libraries(agent_precompiled PRIVATE agent_asio)
  agent_precompile_for(agent_precompiled AGENT_PRECOMPILED_HEADERS)
  if(AGENT_TESTS)
    add_library(agent_precompiled_test OBJECT ${anchor})
    target_link_libraries(agent_precompiled_test PRIVATE agent_asio GTest::gtest GTest::gmock)
    agent_precompile_for(agent_precompiled_test AGENT_PRECOMPILED_TEST_HEADERS)
  endif()
endif()

# agent_precompiled_headers(<target> [TEST]): the target's units read the shared headers (in the
# sanitized clang build; elsewhere nothing changes).
function(agent_precompiled_headers target)
  if(NOT TARGET agent_precompiled)
    return()
  endif()
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  set(shared agent_precompiled)
  if(ARG_TEST)
    set(shared agent_precompiled_test)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${shared})
  # The shared headers were read with Asio's settings, which the target then takes too.
  target_link_libraries(${target} PRIVATE agent_asio)
endfunction()
