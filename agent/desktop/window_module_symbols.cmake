# cmake -DNM=<nm> -DMODULE=<module file> -DKEEP=<linker script> -DEXPORTS=<dynamic list> -P this
# From the window module's dynamic symbols, the two inputs of the program's link:
#   KEEP     names every symbol the module leaves undefined, so that the link keeps the
#            program's definitions of them even where the program itself does not call them;
#   EXPORTS  exports every symbol the module names, undefined or defined: the module then uses
#            the program's copy of each one both have (an inline function's data, a template's).
function(dynamic_symbols result)
  execute_process(COMMAND ${NM} --dynamic --just-symbols ${ARGN} ${MODULE}
                  OUTPUT_VARIABLE listed COMMAND_ERROR_IS_FATAL ANY)
  # Undefined symbols of versioned libraries carry their version: name@VERSION.
  string(REGEX REPLACE "@[^\n]*" "" listed "${listed}")
  string(REGEX REPLACE "\n+$" "" listed "${listed}")
  string(REPLACE "\n" ";" listed "${listed}")
  list(REMOVE_DUPLICATES listed)
  foreach(name IN LISTS listed)
    if(NOT name MATCHES "^[A-Za-z0-9_.$]+$")
      message(FATAL_ERROR "${MODULE}: unexpected symbol name '${name}'")
    endif()
  endforeach()
  set(${result} "${listed}" PARENT_SCOPE)
endfunction()

dynamic_symbols(undefined --undefined-only)
dynamic_symbols(defined --defined-only)

list(JOIN undefined "\n  " keep)
file(WRITE ${KEEP} "EXTERN(\n  ${keep}\n)\n")
list(APPEND defined ${undefined})
list(JOIN defined ";\n  " exports)
file(WRITE ${EXPORTS} "{\n  ${exports};\n};\n")
