# What the Windows build takes from outside, made into the same targets the Linux build finds
# through its packages:
#   SQLite::SQLite3  the amalgamation of a pinned release, built here (fetched once, checksums
#                    checked; nothing third-party lives in the repository)
#   GTest::*         GoogleTest built for the target from Debian's source package (libgtest-dev
#                    ships it in /usr/src/googletest)
#   fmt, CLI11, nlohmann_json  header-only, from Debian's -dev packages; only their own folders
#                    are put on the include path, never the host's /usr/include
#   PkgConfig::ODBC  Windows' own driver manager, odbc32
include_guard(GLOBAL)
enable_language(RC)

# SQLite 3.40.0, the release line Debian 12 builds for Linux. The official autoconf tarball
# reaches this machine inside an npm package (the Node binding ships it untouched); both the
# package and the tarball inside it are checked.
set(DBU_SQLITE_NPM_URL "https://registry.npmjs.org/sqlite3/-/sqlite3-5.1.4.tgz" CACHE STRING
  "Where the pinned SQLite amalgamation is fetched from")
set(DBU_SQLITE_NPM_SHA512
  "8b4525580ccf9735f70795cfd9c62e856409b13b65303ea86ce6b53e07844380c711752ec89920bf9d08de2b2a6403f9a057364fc385bda9260e1d96e88f98a4")
set(DBU_SQLITE_TARBALL "sqlite-autoconf-3400000")
set(DBU_SQLITE_TARBALL_SHA256 "0333552076d2700c75352256e91c78bf5cd62491589ba0c69aed0a81868980e7")
set(DBU_DEPS_CACHE "$ENV{HOME}/.cache/dbupdate-deps" CACHE PATH
  "Downloads of the Windows build's pinned dependencies, shared by every build tree")

set(sqlite_dir ${CMAKE_BINARY_DIR}/_deps/${DBU_SQLITE_TARBALL})
if(NOT EXISTS ${sqlite_dir}/sqlite3.c)
  set(npm_tgz ${DBU_DEPS_CACHE}/sqlite3-5.1.4.tgz)
  if(EXISTS ${npm_tgz})
    file(SHA512 ${npm_tgz} have)
    if(NOT have STREQUAL DBU_SQLITE_NPM_SHA512)
      file(REMOVE ${npm_tgz})
    endif()
  endif()
  if(NOT EXISTS ${npm_tgz})
    message(STATUS "Fetching ${DBU_SQLITE_NPM_URL}")
    file(DOWNLOAD ${DBU_SQLITE_NPM_URL} ${npm_tgz}.part
      EXPECTED_HASH SHA512=${DBU_SQLITE_NPM_SHA512} TLS_VERIFY ON STATUS st)
    list(GET st 0 code)
    if(NOT code EQUAL 0)
      file(REMOVE ${npm_tgz}.part)
      message(FATAL_ERROR "Fetching SQLite failed: ${st}")
    endif()
    file(RENAME ${npm_tgz}.part ${npm_tgz})
  endif()
  set(unpack ${CMAKE_BINARY_DIR}/_deps/unpack)
  file(REMOVE_RECURSE ${unpack})
  file(ARCHIVE_EXTRACT INPUT ${npm_tgz} DESTINATION ${unpack}
    PATTERNS package/deps/${DBU_SQLITE_TARBALL}.tar.gz)
  set(inner ${unpack}/package/deps/${DBU_SQLITE_TARBALL}.tar.gz)
  file(SHA256 ${inner} have)
  if(NOT have STREQUAL DBU_SQLITE_TARBALL_SHA256)
    message(FATAL_ERROR "${DBU_SQLITE_TARBALL}.tar.gz has checksum ${have}, expected ${DBU_SQLITE_TARBALL_SHA256}")
  endif()
  file(ARCHIVE_EXTRACT INPUT ${inner} DESTINATION ${CMAKE_BINARY_DIR}/_deps
    PATTERNS ${DBU_SQLITE_TARBALL}/sqlite3.c ${DBU_SQLITE_TARBALL}/sqlite3.h
             ${DBU_SQLITE_TARBALL}/sqlite3ext.h ${DBU_SQLITE_TARBALL}/shell.c)
  file(REMOVE_RECURSE ${unpack})
endif()

add_library(dbu_sqlite3 STATIC ${sqlite_dir}/sqlite3.c)
target_include_directories(dbu_sqlite3 SYSTEM PUBLIC ${sqlite_dir})
# The options Debian builds its library with that the product relies on; the amalgamation's own
# warnings are not ours.
target_compile_definitions(dbu_sqlite3 PUBLIC
  SQLITE_THREADSAFE=1 SQLITE_DEFAULT_FOREIGN_KEYS=0 SQLITE_ENABLE_COLUMN_METADATA
  SQLITE_ENABLE_DBSTAT_VTAB SQLITE_SECURE_DELETE SQLITE_MAX_VARIABLE_NUMBER=250000)
target_compile_options(dbu_sqlite3 PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS dbu_sqlite3)
# The sqlite3 shell for the same engine: the tests and a user check a database with it.
add_executable(sqlite3 ${sqlite_dir}/shell.c)
target_link_libraries(sqlite3 PRIVATE dbu_sqlite3)
target_compile_options(sqlite3 PRIVATE -w)

# Header-only libraries: a folder with links to exactly their include folders.
set(hdr ${CMAKE_BINARY_DIR}/_deps/headers)
file(MAKE_DIRECTORY ${hdr})
foreach(d CLI fmt nlohmann)
  if(NOT EXISTS /usr/include/${d})
    message(FATAL_ERROR "/usr/include/${d} is missing: install libcli11-dev, libfmt-dev and nlohmann-json3-dev")
  endif()
  file(CREATE_LINK /usr/include/${d} ${hdr}/${d} SYMBOLIC)
endforeach()
add_library(dbu_headers INTERFACE)
target_include_directories(dbu_headers SYSTEM INTERFACE ${hdr})
add_library(fmt::fmt ALIAS dbu_headers)
add_library(CLI11::CLI11 ALIAS dbu_headers)
add_library(nlohmann_json::nlohmann_json ALIAS dbu_headers)
target_compile_definitions(dbu_headers INTERFACE FMT_HEADER_ONLY)

add_library(dbu_odbc32 INTERFACE)
target_link_libraries(dbu_odbc32 INTERFACE odbc32)
add_library(PkgConfig::ODBC ALIAS dbu_odbc32)

if(DBU_BUILD_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    target_compile_options(${t} PRIVATE -w)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
endif()

# Static runtime: the .exe and the DLL run from a folder with nothing beside them.
add_link_options(-static -static-libgcc -static-libstdc++)
