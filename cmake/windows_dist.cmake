# The Windows distribution: one folder in a .zip, unpacked anywhere and run from there. The
# program finds its module beside itself and carries its message catalogue (built in); both are
# packed without their debug information (the build folder keeps the full ones).
include_guard(GLOBAL)

# The module is XPDyDBU2001.dll and exports its entry points by name and nothing else (without a
# list the linker would export every symbol of the static libraries in it).
foreach(module XPDyDBU2001 XPDyDBU2001_reworded)
  if(TARGET ${module})
    set_target_properties(${module} PROPERTIES PREFIX "")
    target_sources(${module} PRIVATE ${CMAKE_SOURCE_DIR}/app/module.def)
  endif()
endforeach()

# The program's manifest (packaging/windows/dbupdate.manifest): long paths where the system allows
# them, no elevation. (Not UTF-8 as the code page: the C runtime mingw links, msvcrt, does not
# follow it; paths reach Windows through dbu::os's wide conversions instead.)
foreach(program dbupdate dbupdate_reworded dbupdate_crash)
  if(TARGET ${program})
    target_sources(${program} PRIVATE ${CMAKE_SOURCE_DIR}/packaging/windows/dbupdate.rc)
  endif()
endforeach()
set_source_files_properties(${CMAKE_SOURCE_DIR}/packaging/windows/dbupdate.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/windows/dbupdate.manifest)

set(DBU_ZIP_NAME dbupdate-${PROJECT_VERSION}-windows-x64)
set(DBU_ZIP_STAGE ${CMAKE_BINARY_DIR}/zip/${DBU_ZIP_NAME})
set(DBU_ZIP ${CMAKE_BINARY_DIR}/${DBU_ZIP_NAME}.zip)
add_custom_command(OUTPUT ${DBU_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/zip
  COMMAND ${CMAKE_COMMAND} -E make_directory ${DBU_ZIP_STAGE}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:dbupdate> $<TARGET_FILE:XPDyDBU2001>
    ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/windows.md ${DBU_ZIP_STAGE}
  COMMAND ${CMAKE_STRIP} --strip-debug ${DBU_ZIP_STAGE}/$<TARGET_FILE_NAME:dbupdate>
    ${DBU_ZIP_STAGE}/$<TARGET_FILE_NAME:XPDyDBU2001>
  COMMAND ${CMAKE_COMMAND} -E rm -f ${DBU_ZIP}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/zip
    ${CMAKE_COMMAND} -E tar cf ${DBU_ZIP} --format=zip ${DBU_ZIP_NAME}
  DEPENDS dbupdate XPDyDBU2001 ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/windows.md
  COMMENT "Packing ${DBU_ZIP_NAME}.zip"
  VERBATIM)
add_custom_target(dbupdate_zip DEPENDS ${DBU_ZIP})

if(DBU_BUILD_TESTS)
  add_test(NAME windows_demo_reaches_20_01_22
    COMMAND ${CMAKE_COMMAND} "-DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}"
      -DPROGRAM=$<TARGET_FILE:dbupdate> -DDIR=${CMAKE_BINARY_DIR}/demo-test
      -P ${CMAKE_SOURCE_DIR}/cmake/windows_demo_test.cmake)
  set_tests_properties(windows_demo_reaches_20_01_22 PROPERTIES LABELS "sqlite;e2e")
endif()
