# Every third-party library comes from a Debian package; each gets one imported
# target named deps::<name>.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(YAML REQUIRED IMPORTED_TARGET yaml-0.1)
pkg_check_modules(CMARK REQUIRED IMPORTED_TARGET libcmark-gfm)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)

add_library(deps::pcre2 ALIAS PkgConfig::PCRE2)
add_library(deps::icu ALIAS PkgConfig::ICU)
add_library(deps::yaml ALIAS PkgConfig::YAML)
add_library(deps::archive ALIAS PkgConfig::ARCHIVE)
add_library(deps::curl ALIAS PkgConfig::CURL)
# The program opens libcurl, libarchive and libcrypto when a command first
# needs them, so that a lint never maps them: net, setup and core take these,
# not deps::curl and deps::archive (which the tests may still link).
include(cmake/dlopen_library.cmake)
quorvel_dlopen_library(curl CURL QUORVEL_CURL_SONAME)
quorvel_dlopen_library(archive ARCHIVE QUORVEL_ARCHIVE_SONAME)
quorvel_dlopen_library(crypto LIBCRYPTO QUORVEL_CRYPTO_SONAME)

find_library(CMARK_EXTENSIONS_LIB cmark-gfm-extensions REQUIRED)
add_library(deps_cmark INTERFACE)
target_link_libraries(deps_cmark INTERFACE ${CMARK_EXTENSIONS_LIB} PkgConfig::CMARK)
add_library(deps::cmark ALIAS deps_cmark)

if(QUORVEL_TESTS)
  find_package(GTest REQUIRED)
  # Loopback HTTP servers for the tests.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(deps::httplib ALIAS PkgConfig::HTTPLIB)
endif()
if(QUORVEL_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Word documents: ZIP packages, Zstandard entries, CRC checks.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
find_package(ZLIB REQUIRED)
add_library(deps::zip ALIAS PkgConfig::LIBZIP)
# libzip pulls in libcrypto and libbz2: opened at first use like the others.
quorvel_dlopen_library(zip LIBZIP QUORVEL_ZIP_SONAME)
add_library(deps::zstd ALIAS PkgConfig::ZSTD)
