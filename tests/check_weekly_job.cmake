# The weekly job exactly as the README gives it, after the README's own
# install: the README's cron line (the same as talvern-update(1)'s) run as
# cron runs it, with no environment but PATH=/usr/bin:/bin, and the commands
# of the example systemd service run in turn as systemd runs them, each from
# a fresh install in a scratch prefix (for /usr/local) on the real week
# across New Year in a scratch spool (for /var/spool/ftn). Each must print
# nothing, leave NODELIST.003 byte for byte as the network published it and
# NODELIST.362 in old/, and a TALVERN.NOD that is the index of NODELIST.003.
#   cmake -DBUILD=build -DSCRATCH=dir -DREADME=README.md -DMAN_PAGE=man/talvern-update.1
#         -DSERVICE=dist/systemd/talvern-weekly.service -DWEEK=../shared/data/fidonet-1996-nodediff
#         -DTALVERN=build/talvern -P check_weekly_job.cmake
if(NOT EXISTS ${WEEK}/NODELIST.362 OR NOT EXISTS ${WEEK}/NODEDIFF.003 OR NOT EXISTS ${WEEK}/expected/NODELIST.003)
  message("skipped: the real week is not in ${WEEK}")
  return()
endif()
file(REMOVE_RECURSE ${SCRATCH})
set(prefix ${SCRATCH}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed with ${status}")
endif()

# the index that the build's talvern compiles from the list of the week
file(MAKE_DIRECTORY ${SCRATCH}/expected)
file(COPY ${WEEK}/expected/NODELIST.003 DESTINATION ${SCRATCH}/expected)
file(WRITE ${SCRATCH}/expected/TALVERN.CFG "DOMAIN------>fidonet 1 NODELIST\r\n")
execute_process(COMMAND ${TALVERN} -q WORKING_DIRECTORY ${SCRATCH}/expected RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the build's talvern ended with ${status} on the list of the week")
endif()
file(SHA256 ${SCRATCH}/expected/TALVERN.NOD expected_index)
file(SHA256 ${WEEK}/expected/NODELIST.003 expected_list)

# A spool as the README lays it out: the lists and TALVERN.CFG in
# /var/spool/ftn/nodelist, the mailer's arrivals in /var/spool/ftn/inbound.
function(lay_out_spool spool)
  file(REMOVE_RECURSE ${spool})
  file(MAKE_DIRECTORY ${spool}/nodelist ${spool}/inbound)
  file(WRITE ${spool}/nodelist/TALVERN.CFG "DOMAIN------>fidonet 1 NODELIST\r\n")
  file(COPY ${WEEK}/NODELIST.362 DESTINATION ${spool}/nodelist)
  file(COPY ${WEEK}/NODEDIFF.003 DESTINATION ${spool}/inbound)
endfunction()

function(check_spool spool what)
  if(NOT EXISTS ${spool}/nodelist/NODELIST.003 OR NOT EXISTS ${spool}/nodelist/TALVERN.NOD)
    message(FATAL_ERROR "${what}: no NODELIST.003 or no TALVERN.NOD in the series folder")
  endif()
  file(SHA256 ${spool}/nodelist/NODELIST.003 list)
  file(SHA256 ${spool}/nodelist/TALVERN.NOD index)
  if(NOT list STREQUAL expected_list)
    message(FATAL_ERROR "${what}: NODELIST.003 is not the list that the network published")
  endif()
  if(NOT index STREQUAL expected_index)
    message(FATAL_ERROR "${what}: TALVERN.NOD is not the index of NODELIST.003")
  endif()
  if(EXISTS ${spool}/nodelist/NODELIST.362 OR NOT EXISTS ${spool}/nodelist/old/NODELIST.362)
    message(FATAL_ERROR "${what}: NODELIST.362 is not in old/")
  endif()
endfunction()

# the folders and the programs' folder of the documents, here
function(localize text out)
  string(REPLACE "/usr/local/bin/" "${prefix}/bin/" text "${text}")
  string(REPLACE "/var/spool/ftn/" "${SCRATCH}/spool/" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The cron line: a crontab line of the README that runs talvern-update; cron
# runs it with /bin/sh, and PATH=/usr/bin:/bin for all it is given.
set(schedule "^[0-9*,/-]+ +[0-9*,/-]+ +[0-9*,/-]+ +[0-9*,/-]+ +[0-9*,/-]+ +")
file(STRINGS ${README} cron_lines REGEX "${schedule}[^ ]*talvern-update ")
list(LENGTH cron_lines count)
if(count EQUAL 0)
  message(FATAL_ERROR "the README gives no cron line that runs talvern-update")
endif()
file(STRINGS ${MAN_PAGE} man_lines REGEX "${schedule}[^ ]*talvern\\\\-update ")
string(REPLACE "\\-" "-" man_lines "${man_lines}")
foreach(line ${cron_lines})
  if(NOT line MATCHES "${schedule}/")
    message(FATAL_ERROR "the cron line names no program by its full path, which cron's PATH=/usr/bin:/bin needs "
                        "after an install in /usr/local:\n${line}")
  endif()
  list(FIND man_lines "${line}" found)
  if(found LESS 0)
    message(FATAL_ERROR "talvern-update(1) does not give the README's cron line\n${line}\nbut:\n${man_lines}")
  endif()
  string(REGEX REPLACE "${schedule}" "" command "${line}")
  localize("${command}" command)
  lay_out_spool(${SCRATCH}/spool)
  execute_process(COMMAND env -i PATH=/usr/bin:/bin /bin/sh -c "${command}" WORKING_DIRECTORY ${SCRATCH}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT output STREQUAL "" OR NOT errors STREQUAL "")
    message(FATAL_ERROR "the cron line ended with ${status} and printed:\n${output}${errors}\n(${command})")
  endif()
  check_spool(${SCRATCH}/spool "the cron line")
endforeach()

# The service: its ExecStart= lines in turn, until one fails, as systemd runs
# a oneshot service (one marked '-' may fail, its status passed over; on the
# real week it must not); a program named without a folder is found as
# systemd finds it, in /usr/local/bin (or /usr/bin).
file(STRINGS ${SERVICE} starts REGEX "^ExecStart=")
list(LENGTH starts count)
if(count EQUAL 0)
  message(FATAL_ERROR "${SERVICE} has no ExecStart=")
endif()
lay_out_spool(${SCRATCH}/spool)
foreach(start ${starts})
  string(REGEX REPLACE "^ExecStart=-?" "" command "${start}")
  if(NOT command MATCHES "^/")
    string(PREPEND command "/usr/local/bin/")
  endif()
  localize("${command}" command)
  separate_arguments(command UNIX_COMMAND "${command}")
  execute_process(COMMAND env -i PATH=/usr/bin:/bin ${command} WORKING_DIRECTORY /
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT output STREQUAL "" OR NOT errors STREQUAL "")
    message(FATAL_ERROR "the service's ${start} ended with ${status} and printed:\n${output}${errors}")
  endif()
endforeach()
check_spool(${SCRATCH}/spool "the service")
file(REMOVE_RECURSE ${SCRATCH})
