cmake_minimum_required(VERSION 3.25)
# cmake -DROOT=<source folder> -P check_third_party_includes.cmake
# Each wrapped third-party library is included by the folders that wrap it and
# nowhere else; its headers sit in the system's include folder, so a private
# link alone would not stop a stray include from compiling. Fails listing
# every file that includes one outside its folders.
set(owners
  "pcre2\\.h" "core"
  "unicode/" "core"
  "cmark" "core"
  "yaml\\.h" "core learn"
  "openssl/" "core"
  "curl/" "net"
  "zip\\.h" "docx"
  "archive(_entry)?\\.h" "setup"
  "llama\\.h" "judge")
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${ROOT}" "${ROOT}/*")
set(stray "")
list(LENGTH owners count)
math(EXPR last "${count} - 1")
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${ROOT}/${folder}" OR folder MATCHES "^(\\.|build|tests|bench|cmake|scripts)")
    continue()
  endif()
  file(GLOB_RECURSE sources "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^#include <")
    foreach(i RANGE 0 ${last} 2)
      math(EXPR j "${i} + 1")
      list(GET owners ${i} header)
      list(GET owners ${j} allowed)
      string(REPLACE " " ";" allowed "${allowed}")
      if(folder IN_LIST allowed)
        continue()
      endif()
      foreach(line IN LISTS includes)
        if(line MATCHES "^#include <${header}")
          file(RELATIVE_PATH shown "${ROOT}" "${source}")
          list(APPEND stray "${shown}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(stray)
  list(JOIN stray "\n  " text)
  message(FATAL_ERROR "third-party headers outside the folders that wrap them:\n  ${text}")
endif()
