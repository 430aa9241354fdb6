# agent_embed_assets(<target> <folder> <function>): a static library whose <function>() (in
# namespace embedded_assets) returns the table of every file under <folder>, made at build time
# by the embedder of tools/embed-assets. The folder's files are watched; a folder that does not
# exist gives an empty table.
function(agent_embed_assets target folder function)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${folder}/*)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND embed_assets ${folder} ${output} ${function}
    DEPENDS embed_assets ${inputs}
    COMMENT "Embedding ${folder}" VERBATIM)
  add_library(${target} STATIC ${output})
  # The table's declarations only: a table links none of the library's code.
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/lib/embedded-assets/include)
endfunction()
