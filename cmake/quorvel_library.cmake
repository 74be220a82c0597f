# quorvel_library(<folder> [DEPENDS <targets>...])
# One static library per top-level folder, built from every .cpp under it.
# Sources are globbed so adding a file needs no edit here.
function(quorvel_library folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS;EXTRA_SOURCES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  add_library(quorvel_${folder} STATIC ${sources} ${ARG_EXTRA_SOURCES})
  target_include_directories(quorvel_${folder} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(quorvel_${folder} PUBLIC ${ARG_DEPENDS})
endfunction()

# quorvel_test_suite(<folder> [DEPENDS <targets>...])
# One GoogleTest executable per test folder.
function(quorvel_test_suite folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${folder}_tests ${sources})
  target_link_libraries(${folder}_tests PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${folder}_tests PRIVATE
    QUORVEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/${folder}/data"
    QUORVEL_BINARY="$<TARGET_FILE:quorvel>")
  gtest_discover_tests(${folder}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
