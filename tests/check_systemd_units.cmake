# systemd-analyze verify takes the example service and timer of the weekly
# job without a complaint; skipped where systemd-analyze is not installed.
# systemd finds a program named without a folder in /usr/local/bin or
# /usr/bin; here each is taken from the build folder instead, so that the
# check needs no install.
#   cmake -DSCRATCH=dir -DUNITS=dist/systemd -DBIN=build -P check_systemd_units.cmake
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(NOT SYSTEMD_ANALYZE)
  message("skipped: systemd-analyze is not installed (Debian: package systemd)")
  return()
endif()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
set(units)
foreach(name talvern-weekly.service talvern-weekly.timer)
  file(READ ${UNITS}/${name} text)
  string(REGEX REPLACE "\nExecStart=(-?)([a-z][a-z-]*) " "\nExecStart=\\1${BIN}/\\2 " text "${text}")
  file(WRITE ${SCRATCH}/${name} "${text}")
  list(APPEND units ${SCRATCH}/${name})
endforeach()
execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no ${units}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output STREQUAL "" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify ended with ${status}:\n${output}${errors}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
