# cmake -DNM=<nm> -DMODULE=<module file> -DKEEP=<linker script> -DEXPORTS=<dynamic list> -P this
# From the window module's dynamic symbols, the two inputs of the program's link:
#   KEEP     names every symbol the module leaves undefined (but for weak references), so that
#            the link keeps the program's definitions of them even where the program itself does
#            not call them;
#   EXPORTS  exports every symbol the module names, undefined or defined: the module then uses
#            the program's copy of each one both have (an inline function's data, a template's).
# dynamic_symbols(<result> <nm options...>): the names; weak references (the C runtime's optional
# hooks, which nothing needs to define) are left out of <result>_strong.
function(dynamic_symbols result)
  execute_process(COMMAND ${NM} --dynamic --format=posix ${ARGN} ${MODULE}
                  OUTPUT_VARIABLE listed COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX REPLACE "\n+$" "" listed "${listed}")
  string(REPLACE "\n" ";" listed "${listed}")
  set(names "")
  set(strong "")
  foreach(line IN LISTS listed)
    # "name type [value size]"; undefined symbols of versioned libraries carry their version.
    if(NOT line MATCHES "^([^ @]+)(@[^ ]*)? ([A-Za-z])")
      message(FATAL_ERROR "${MODULE}: unexpected symbol line '${line}'")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(type ${CMAKE_MATCH_3})
    if(NOT name MATCHES "^[A-Za-z0-9_.$]+$")
      message(FATAL_ERROR "${MODULE}: unexpected symbol name '${name}'")
    endif()
    list(APPEND names ${name})
    if(NOT type MATCHES "^[vw]$")
      list(APPEND strong ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(REMOVE_DUPLICATES strong)
  set(${result} "${names}" PARENT_SCOPE)
  set(${result}_strong "${strong}" PARENT_SCOPE)
endfunction()

dynamic_symbols(undefined --undefined-only)
dynamic_symbols(defined --defined-only)

list(JOIN undefined_strong "\n  " keep)
file(WRITE ${KEEP} "EXTERN(\n  ${keep}\n)\n")
list(APPEND defined ${undefined})
list(JOIN defined ";\n  " exports)
file(WRITE ${EXPORTS} "{\n  ${exports};\n};\n")
