agent_fuzzer(deep_links ${CMAKE_CURRENT_SOURCE_DIR}/deep_links.cpp DEPS agent::deep-links)
