# `dbupdate.exe demo` on a new database, run as a user would (under wine when cross-built): it must
# end with 0, say the database reached the newest build, and `status` must read 20.01.22 back.
# Called with -DEMULATOR=... -DPROGRAM=... -DDIR=...
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
set(db ${DIR}/praxis.db)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} demo --db ${db}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dbupdate demo ended with ${rc}:\n${out}\n${err}")
endif()
if(NOT out MATCHES "from 20\\.01\\.0 to 20\\.01\\.22: 22 builds")
  message(FATAL_ERROR "dbupdate demo did not report the update to 20.01.22:\n${out}\n${err}")
endif()
execute_process(COMMAND ${EMULATOR} ${PROGRAM} status --db ${db}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Version: +20\\.01\\.22 \\(200122\\)")
  message(FATAL_ERROR "status after the demo (${rc}):\n${out}\n${err}")
endif()
message(STATUS "demo reached 20.01.22")
