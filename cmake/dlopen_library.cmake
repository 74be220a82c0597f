# quorvel_dlopen_library(<name> <pkg-config prefix> <definition>)
# For a library the code opens with dlopen at first use instead of linking it:
# deps::<name>_api carries its headers and compile flags, libdl, and the
# compile definition <definition> set to the soname of the very file
# pkg-config found, read from its dynamic section, so the program opens the
# library it was compiled against.
function(quorvel_dlopen_library name prefix definition)
  set(file "")
  foreach(candidate IN LISTS ${prefix}_LINK_LIBRARIES)
    get_filename_component(base "${candidate}" NAME)
    if(base STREQUAL "lib${name}.so")
      set(file "${candidate}")
    endif()
  endforeach()
  if(NOT file)
    message(FATAL_ERROR "lib${name}.so is not among the libraries pkg-config names: ${${prefix}_LINK_LIBRARIES}")
  endif()
  if(NOT CMAKE_READELF)
    message(FATAL_ERROR "readelf is needed to read the soname of ${file}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env LC_ALL=C "${CMAKE_READELF}" -d "${file}"
                  OUTPUT_VARIABLE dynamic ERROR_VARIABLE error RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT dynamic MATCHES "Library soname: \\[(lib${name}\\.so\\.[0-9.]+)\\]")
    message(FATAL_ERROR "could not read the soname of ${file}: ${error}")
  endif()
  add_library(deps_${name}_api INTERFACE)
  target_include_directories(deps_${name}_api INTERFACE ${${prefix}_INCLUDE_DIRS})
  target_compile_options(deps_${name}_api INTERFACE ${${prefix}_CFLAGS_OTHER})
  target_compile_definitions(deps_${name}_api INTERFACE ${definition}="${CMAKE_MATCH_1}")
  target_link_libraries(deps_${name}_api INTERFACE ${CMAKE_DL_LIBS})
  add_library(deps::${name}_api ALIAS deps_${name}_api)
endfunction()
