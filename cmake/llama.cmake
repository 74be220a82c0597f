# llama.cpp, the engine behind the local model backend, built from source as static
# CPU-only libraries and offered as the one target deps::llama.
#
# The source is never copied into this repository: scripts/fetch-llama fetches it into
# a cache folder outside the tree (see there) and prints the folder. QUORVEL_LLAMA_DIR
# names that folder; left empty, configuring runs the script itself.
#
# Our sanitizer and warning options stay out of llama.cpp, and it is optimised in every
# build type: an instrumented -O0 engine would make every model test crawl, and a
# sanitized executable links the uninstrumented static libraries without trouble.

set(QUORVEL_LLAMA_DIR "" CACHE PATH "llama.cpp source tree (empty: fetch it with scripts/fetch-llama)")

function(quorvel_add_llama)
  set(dir "${QUORVEL_LLAMA_DIR}")
  if(NOT dir)
    execute_process(
      COMMAND "${PROJECT_SOURCE_DIR}/scripts/fetch-llama"
      OUTPUT_VARIABLE dir
      OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "llama.cpp could not be fetched (scripts/fetch-llama exited with ${status}); "
                          "see its messages above, or set QUORVEL_LLAMA_DIR to a llama.cpp tree")
    endif()
  endif()
  if(NOT EXISTS "${dir}/include/llama.h" OR NOT EXISTS "${dir}/ggml/CMakeLists.txt")
    message(FATAL_ERROR "no llama.cpp tree in '${dir}'")
  endif()
  message(STATUS "llama.cpp: ${dir}")

  # Variables set here are seen by the subdirectory and vanish with this function.
  set(BUILD_SHARED_LIBS OFF)
  set(GGML_STATIC OFF)
  set(GGML_NATIVE OFF)
  # A fixed x86-64 baseline (AVX2, FMA, F16C), whatever the build machine offers.
  foreach(feature SSE42 AVX AVX2 BMI2 FMA F16C)
    set(GGML_${feature} ON)
  endforeach()
  set(GGML_OPENMP OFF)
  set(GGML_BACKEND_DL OFF)
  set(GGML_CPU ON)
  set(GGML_BLAS OFF)
  set(GGML_METAL OFF)
  set(GGML_CCACHE ON)
  set(GGML_ALL_WARNINGS OFF)
  set(LLAMA_ALL_WARNINGS OFF)
  set(LLAMA_BUILD_COMMON OFF)
  set(LLAMA_BUILD_TESTS OFF)
  set(LLAMA_BUILD_TOOLS OFF)
  set(LLAMA_BUILD_EXAMPLES OFF)
  set(LLAMA_BUILD_SERVER OFF)
  set(LLAMA_BUILD_APP OFF)
  set(LLAMA_OPENSSL OFF)
  set(LLAMA_BUILD_NUMBER 0)
  foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
    set(CMAKE_C_FLAGS_${config} "-O2 -DNDEBUG")
    set(CMAKE_CXX_FLAGS_${config} "-O2 -DNDEBUG")
  endforeach()

  # A subdirectory starts from a copy of this directory's compile and link options:
  # empty them for the moment it is added.
  get_directory_property(saved_compile_options COMPILE_OPTIONS)
  get_directory_property(saved_link_options LINK_OPTIONS)
  set_directory_properties(PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "")
  add_subdirectory("${dir}" "${CMAKE_BINARY_DIR}/llama.cpp" EXCLUDE_FROM_ALL SYSTEM)
  set_directory_properties(PROPERTIES
    COMPILE_OPTIONS "${saved_compile_options}"
    LINK_OPTIONS "${saved_link_options}")

  add_library(deps::llama ALIAS llama)
endfunction()

quorvel_add_llama()
