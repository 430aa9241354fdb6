agent_fuzzer(ranges ${CMAKE_CURRENT_SOURCE_DIR}/ranges.cpp DEPS agent::http-server agent::file-reader
             INCLUDES ${CMAKE_SOURCE_DIR}/lib/file-reader/src)
