# agent_library(<name> DEPS <targets...> [TEST_DEPS <targets...>] [SEPARATE <files...>])
# Builds lib/<name> as target agent_<name> (alias agent::<name>) from src/*.cpp with the public
# headers in include/, and its tests from test/*_test.cpp as <name>_test, registered with CTest.
# With AGENT_UNITY_BUILD both compile a few sources per unit, which parses the heavy headers once
# for all of them; SEPARATE names the sources (relative to the folder) that keep a unit of their
# own, because file-local names of theirs clash with a neighbour's.
function(agent_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS;SEPARATE" ${ARGN})
  string(REPLACE "-" "_" id ${name})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(sources)
    add_library(agent_${id} STATIC ${sources})
    target_include_directories(agent_${id} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                            PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(agent_${id} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(agent_${id} INTERFACE)
    target_include_directories(agent_${id} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(agent_${id} INTERFACE ${ARG_DEPS})
  endif()
  add_library(agent::${name} ALIAS agent_${id})
  if(sources)
    agent_unity_build(agent_${id})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/*_test.cpp)
  file(GLOB test_support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test/support/*.cpp)
  if(AGENT_TESTS AND tests)
    add_executable(${id}_test ${tests} ${test_support})
    target_include_directories(${id}_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/test ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${id}_test PRIVATE agent_${id} ${ARG_PRIVATE_DEPS} ${ARG_TEST_DEPS}
                          GTest::gtest_main GTest::gmock)
    agent_unity_build(${id}_test TEST)
    target_compile_definitions(${id}_test PRIVATE
      AGENT_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
      AGENT_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared"
      AGENT_BINARY_DIR="${CMAKE_BINARY_DIR}")
    # The kill tests start the test binary twenty times; on a loaded two-core machine each start
    # of a sanitizer build takes seconds, so the limit leaves room for that.
    gtest_discover_tests(${id}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600)
  endif()
  foreach(file IN LISTS ARG_SEPARATE)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/${file} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# Four sources a unit: the heaviest units (Beast's HTTP and WebSocket code under the sanitizers)
# then stay well below 1.5 GB of compiler memory (without AGENT_UNITY_BUILD a target compiles a
# unit a source). Under clang the units also read the precompiled third-party headers (TEST: with
# the test framework's). GCC takes the file-local types of a source included into a unit for types
# of another file and warns of each template that holds one.
function(agent_unity_build target)
  if(NOT AGENT_UNITY_BUILD)
    return()
  endif()
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 4)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  else()
    if(ARG_TEST)
      agent_precompiled_headers(${target} TEST)
    else()
      agent_precompiled_headers(${target})
    endif()
  endif()
endfunction()

# agent_fuzzer(<name> <source> DEPS <targets...> [INCLUDES <dirs...>]): a libFuzzer target
# fuzz_<name> (INCLUDES: a library's private headers it reaches into), built with
# AGENT_FUZZ. Its inputs live in fuzz/<name>/: seeds/ (the corpus it starts from) and crashes/ (every
# input that ever made it fail, kept once mended). In a test build the same source links with a
# replay main instead, as fuzz_replay_<name>, and CTest replays both folders through it.
function(agent_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "DEPS;INCLUDES" ${ARGN})
  if(AGENT_FUZZ)
    add_executable(fuzz_${name} ${source})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_DEPS})
    target_include_directories(fuzz_${name} PRIVATE ${ARG_INCLUDES})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY AGENT_FUZZERS fuzz_${name})
  elseif(AGENT_TESTS)
    # The replay main is compiled once for every replay program.
    if(NOT TARGET agent_fuzz_replay_main)
      add_library(agent_fuzz_replay_main OBJECT ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cpp)
    endif()
    add_executable(fuzz_replay_${name} ${source})
    target_link_libraries(fuzz_replay_${name} PRIVATE agent_fuzz_replay_main ${ARG_DEPS})
    target_include_directories(fuzz_replay_${name} PRIVATE ${ARG_INCLUDES})
    set(inputs ${CMAKE_SOURCE_DIR}/fuzz/${name})
    add_test(NAME fuzz_replay.${name} COMMAND fuzz_replay_${name} ${inputs}/seeds ${inputs}/crashes)
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 120)
  endif()
endfunction()
