# agent_window_module(<name> OBJECTS <object libraries...> LINKS <libraries...> LOADER <source>
#                     LOADER_LINKS <libraries...>)
# Makes the window module of the objects (linked to LINKS only: everything else it takes from the
# program that loads it) and the static library <name>, the module's loader LOADER with the
# module's file embedded. A program links <name> alone: it then keeps every symbol the module
# takes from it and exports them, together with the ones both define (inline functions' and
# templates' data), so that there is one copy of each; it is linked again whenever the module
# changes.
function(agent_window_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LOADER" "OBJECTS;LINKS;LOADER_LINKS")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name})
  set(objects "")
  foreach(library IN LISTS arg_OBJECTS)
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()
  add_library(${name}_module MODULE ${objects})
  target_link_libraries(${name}_module PRIVATE ${arg_LINKS})
  set_target_properties(${name}_module PROPERTIES PREFIX "" OUTPUT_NAME ${name} LIBRARY_OUTPUT_DIRECTORY ${dir})
  set(module ${dir}/${name}.so)
  set(keep ${dir}/keep.ld)
  set(exports ${dir}/exports.list)
  add_custom_command(OUTPUT ${keep} ${exports}
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=${module} -DKEEP=${keep} -DEXPORTS=${exports}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/window_module_symbols.cmake
    DEPENDS ${name}_module ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/window_module_symbols.cmake
    COMMENT "Listing the symbols the window module takes from the program" VERBATIM)
  add_custom_target(${name}_symbols DEPENDS ${keep} ${exports})

  add_library(${name} STATIC ${arg_LOADER})
  target_compile_definitions(${name} PRIVATE AGENT_WINDOW_MODULE="${module}")
  # The loader's object carries the module, so it changes with the module and its symbol lists,
  # and so does every program that links it.
  set_source_files_properties(${arg_LOADER} PROPERTIES OBJECT_DEPENDS "${module};${keep};${exports}")
  # The compiler cache does not see the file that the assembler copies in: never cached.
  set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "")
  target_link_libraries(${name} PUBLIC ${arg_LOADER_LINKS})
  target_link_options(${name} INTERFACE ${keep} -Wl,--dynamic-list=${exports})
  add_dependencies(${name} ${name}_symbols)
endfunction()
