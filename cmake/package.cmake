# What the package installs beyond the program, its module and catalogues (app/CMakeLists.txt),
# and the Debian package itself: `cpack -G DEB` in the build folder, or `./run package`.

set(DBU_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/dbupdate)

# Debian wants the changelog compressed, reproducibly (-n: no name or time in the header).
find_program(GZIP gzip REQUIRED)
set(DBU_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${DBU_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/changelog > ${DBU_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "The package's changelog")
# Every generated file the package holds besides the program, the module and the catalogues.
add_custom_target(dbupdate_files ALL DEPENDS ${DBU_CHANGELOG_GZ})
add_dependencies(dbupdate_files dbupdate_manual)

# The timer's check of the listed databases, disabled until the administrator enables it. The
# files below /etc go to /etc also under the prefix /usr: install to a scratch root with DESTDIR.
set(DBU_DATABASES_LIST ${CMAKE_INSTALL_FULL_SYSCONFDIR}/dbupdate/databases.list)
set(DBU_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}/dbupdate)
set(DBU_CHECK ${CMAKE_INSTALL_FULL_LIBEXECDIR}/dbupdate/dbupdate-check)
configure_file(packaging/dbupdate-check.in ${CMAKE_BINARY_DIR}/packaging/dbupdate-check @ONLY)
configure_file(packaging/dbupdate-check.service.in ${CMAKE_BINARY_DIR}/packaging/dbupdate-check.service
  @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/dbupdate-check
  DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/dbupdate)
set(DBU_UNIT_DIR lib/systemd/system CACHE STRING "Folder of the systemd units, below the prefix")
install(FILES ${CMAKE_BINARY_DIR}/packaging/dbupdate-check.service packaging/dbupdate-check.timer
  DESTINATION ${DBU_UNIT_DIR})
install(FILES packaging/dbupdate.conf DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR})
install(FILES packaging/databases.list DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/dbupdate)
install(FILES packaging/logrotate DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d
  RENAME dbupdate)
set(DBU_CONFFILES ${CMAKE_INSTALL_FULL_SYSCONFDIR}/dbupdate.conf ${DBU_DATABASES_LIST}
  ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d/dbupdate)

install(FILES README.md packaging/copyright ${DBU_CHANGELOG_GZ} DESTINATION ${DBU_DOC_DIR})

# The package. Its dependencies come from the libraries the program and the module load
# (dpkg-shlibdeps); the SQL Server driver is only recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dbupdate)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "dbupdate maintainers <maintainers@users.noreply.c-seed-1044d970.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "updates a practice database to the last build of its release")
set(CPACK_PACKAGE_DESCRIPTION "dbupdate brings a practice database (SQLite, or SQL Server over
ODBC) from any earlier version up to the last build of release 20.01, build by
build, with a backup first, a log, JSON events and exit codes for scripts.
It also creates practice databases with demo data, shows their status and
history, verifies their schema and restores the backup made before an update.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS tdsodbc)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://users.noreply.c-seed-1044d970.example/dbupdate")
# Stripped in the package; the symbols go into dbupdate-dbgsym (a .ddeb beside the .deb): CPack
# splits them off by build id.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# Files below /etc are the administrator's: an upgrade keeps the changes made to them.
if(DEFINED DBU_CONFFILES)
  file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "")
  foreach(f IN LISTS DBU_CONFFILES)
    file(APPEND ${CMAKE_BINARY_DIR}/packaging/conffiles "${f}\n")
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
endif()
include(CPack)

# The package built, checked by lintian and run from an unpacked tree (label package). Only from
# the ordinary build: an instrumented program (sanitizers, fuzzing) carries its sources' paths for
# its reports and is never packaged.
if(DBU_BUILD_TESTS AND NOT DBU_SANITIZE AND NOT DBU_FUZZ)
  add_test(NAME debian_package
    COMMAND ${CMAKE_SOURCE_DIR}/packaging/package_test.sh ${CMAKE_BINARY_DIR}
      ${CMAKE_BINARY_DIR}/package-test)
  set_tests_properties(debian_package PROPERTIES LABELS package TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()
