agent_fuzzer(url_parse ${CMAKE_CURRENT_SOURCE_DIR}/url_parse.cpp DEPS agent::url)
