# The include rules of the tree, checked on the sources and printed as the
# folders' dependencies:
#
#   launcher/main.cpp -> launcher/window/ -> launcher/logic/ -> platform/
#
# - launcher/logic/ includes nothing of the window: not launcher/window/, not
#   platform/ui/ or platform/backends/;
# - platform/ includes nothing of launcher/, and the publisher nothing of
#   the window;
# - only TForm2's own files include its header downloaddemo.h: main.cpp,
#   the window's core (.cpp files) and the *_form.cpp files that define its
#   methods. The package walk, the restore and the window's helpers see the
#   window through their host interfaces.
#
# Run it from anywhere: cmake -P tests/logic_line/include_rules.cmake
# (SOURCE_DIR defaults to the tree this file is in). It ends with an error
# listing every include that breaks a rule.
if(NOT SOURCE_DIR)
  get_filename_component(SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
endif()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/launcher/*.h" "${SOURCE_DIR}/launcher/*.cpp" "${SOURCE_DIR}/launcher/*.in"
  "${SOURCE_DIR}/platform/*.h" "${SOURCE_DIR}/platform/*.cpp"
  "${SOURCE_DIR}/tools/publisher/*.h" "${SOURCE_DIR}/tools/publisher/*.cpp" "${SOURCE_DIR}/tools/publisher/*.in")

# The folder a file counts in: launcher/<layer>/<subsystem>, launcher/main,
# platform/<part>, tools/publisher.
function(folder_of path out)
  if(path MATCHES "^launcher/(logic|window)/([^/]+)/")
    set(${out} "launcher/${CMAKE_MATCH_1}/${CMAKE_MATCH_2}" PARENT_SCOPE)
  elseif(path MATCHES "^launcher/main\\.cpp$")
    set(${out} "launcher/main" PARENT_SCOPE)
  elseif(path MATCHES "^(platform/[^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  elseif(path MATCHES "^(tools/publisher)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(broken "")
set(edges "")
foreach(source IN LISTS sources)
  folder_of("${source}" from)
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^#include \"(launcher|platform|tools)/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" target "${line}")
    folder_of("${target}" to)
    if(to AND NOT to STREQUAL from)
      list(APPEND edges "${from} -> ${to}")
    endif()
    set(why "")
    if(source MATCHES "^launcher/logic/" AND target MATCHES "^(launcher/window/|launcher/main|platform/ui/|platform/backends/)")
      set(why "the logic sees no window")
    elseif(source MATCHES "^platform/" AND target MATCHES "^launcher/")
      set(why "the platform sees no launcher")
    elseif(source MATCHES "^tools/publisher/" AND target MATCHES "^(launcher/window/|platform/ui/|platform/backends/)")
      set(why "the publisher links the logic alone")
    elseif(target STREQUAL "launcher/window/core/downloaddemo.h"
           AND NOT source MATCHES "^launcher/(main\\.cpp|window/core/[^/]+\\.cpp|window/.+_form\\.cpp)$")
      set(why "only TForm2's own files include its header")
    endif()
    if(why)
      list(APPEND broken "${source} includes ${target}: ${why}")
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES edges)
list(SORT edges)
message(STATUS "Folder dependencies (from -> to):")
foreach(edge IN LISTS edges)
  message(STATUS "  ${edge}")
endforeach()
list(LENGTH sources count)
if(broken)
  string(REPLACE ";" "\n  " text "${broken}")
  message(FATAL_ERROR "Includes that break the tree's rules:\n  ${text}")
endif()
message(STATUS "Include rules hold in ${count} files.")
