# quorvel_library(<folder> [DEPENDS <targets>...])
# One static library per top-level folder, built from every .cpp under it.
# Sources are globbed so adding a file needs no edit here. Other quorvel
# libraries are public dependencies; a third-party library is private to the
# folder that names it, so each folder lists the libraries it uses itself.
function(quorvel_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources AND NOT ARG_EXTRA_SOURCES)
    # A folder whose first sources are still to come links as its dependencies.
    add_library(quorvel_${folder} INTERFACE)
    target_include_directories(quorvel_${folder} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(quorvel_${folder} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  set(ours ${ARG_DEPENDS})
  list(FILTER ours INCLUDE REGEX "^quorvel_")
  set(theirs ${ARG_DEPENDS})
  list(FILTER theirs EXCLUDE REGEX "^quorvel_")
  add_library(quorvel_${folder} STATIC ${sources} ${ARG_EXTRA_SOURCES})
  target_include_directories(quorvel_${folder} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(quorvel_${folder} PUBLIC ${ours} PRIVATE ${theirs})
endfunction()

# quorvel_test_suite(<folder> [DEPENDS <targets>...] [SUPPORT_FROM <folders>...])
# One GoogleTest executable per test file, named <folder>_<file>, so a test can be
# built and run on its own: `ninja core_segment_test && ./tests/core_segment_test`.
# SUPPORT_FROM adds the support/ helpers of other test folders.
function(quorvel_test_suite folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;SUPPORT_FROM" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp")
  file(GLOB support CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/support/*.cpp")
  foreach(other IN LISTS ARG_SUPPORT_FROM)
    file(GLOB more CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${other}/support/*.cpp")
    list(APPEND support ${more})
  endforeach()
  foreach(source IN LISTS sources)
    get_filename_component(name "${source}" NAME_WE)
    set(target ${folder}_${name})
    add_executable(${target} ${source} ${support})
    target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    # Tests may use the general libraries directly; the folders they test keep theirs private.
    target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} fmt::fmt nlohmann_json::nlohmann_json Threads::Threads
                          GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
      QUORVEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${folder}/data"
      QUORVEL_BINARY="$<TARGET_FILE:quorvel>")
    # End-to-end tests run the real executable.
    add_dependencies(${target} quorvel)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
  endforeach()
endfunction()
