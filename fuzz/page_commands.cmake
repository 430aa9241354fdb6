agent_fuzzer(page_commands ${CMAKE_CURRENT_SOURCE_DIR}/page_commands.cpp DEPS agent_desktop_core agent::playback
             INCLUDES ${CMAKE_SOURCE_DIR}/agent/desktop/core/test)
