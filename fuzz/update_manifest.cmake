agent_fuzzer(update_manifest ${CMAKE_CURRENT_SOURCE_DIR}/update_manifest.cpp DEPS agent::updater)
