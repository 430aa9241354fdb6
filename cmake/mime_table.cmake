# agent_mime_table(<output>): writes the extension -> media type table of the system's
# /etc/mime.types (Debian's media-types) as C++ initialisers {"ext", "type"}; an extension listed under several types keeps the first. Without the file, a small
# table of the types the agent serves.
function(agent_mime_table output)
  set(source /etc/mime.types)
  set(pairs "")
  if(EXISTS ${source})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} lines REGEX "^[a-zA-Z0-9]")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
      list(POP_FRONT fields type)
      foreach(ext IN LISTS fields)
        string(TOLOWER "${ext}" ext)
        if(NOT ext STREQUAL "" AND NOT DEFINED seen_${ext})
          set(seen_${ext} 1)
          list(APPEND pairs "${ext}|${type}")
        endif()
      endforeach()
    endforeach()
  else()
    set(pairs "css|text/css" "gif|image/gif" "htm|text/html" "html|text/html" "ico|image/vnd.microsoft.icon"
              "jpeg|image/jpeg" "jpg|image/jpeg" "js|text/javascript" "json|application/json"
              "m4v|video/mp4" "mjs|text/javascript" "mkv|video/x-matroska" "mov|video/quicktime"
              "mp4|video/mp4" "png|image/png" "svg|image/svg+xml" "txt|text/plain" "vtt|text/vtt"
              "wasm|application/wasm" "webm|video/webm" "webp|image/webp" "woff|font/woff" "woff2|font/woff2")
  endif()
  set(body "")
  foreach(pair IN LISTS pairs)
    string(REPLACE "|" "\", \"" entry "${pair}")
    string(APPEND body "{\"${entry}\"},\n")
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "// Generated from ${source} at configure time.\n${body}")
endfunction()
