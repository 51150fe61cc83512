# Runs examples/run-example as a newcomer does: the report is
# examples/network-output.txt and the index is left in the folder; a second
# run replaces the copy that the first made; a folder that it did not make,
# and the folder beside a talvern outside a build, are left alone.
#   cmake -DRUN_EXAMPLE=examples/run-example -DTALVERN=build/talvern -DEXPECTED=examples/network-output.txt
#         -DSCRATCH=dir -P check_example.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
file(READ ${EXPECTED} expected)

set(work ${SCRATCH}/example)
foreach(round first second)
  if(round STREQUAL second)
    file(WRITE ${work}/LEFT.OVER "from the first run\n")
  endif()
  execute_process(COMMAND ${RUN_EXAMPLE} ${TALVERN} ${work} RESULT_VARIABLE status OUTPUT_VARIABLE output
                  ERROR_VARIABLE errors)
  set(whole "${expected}\ntalvern ended with exit code 0 in ${work}\nThe index is ${work}/TALVERN.NOD (224 bytes).\n")
  if(NOT status EQUAL 0 OR NOT output STREQUAL whole OR NOT errors STREQUAL "")
    message(FATAL_ERROR "the ${round} run ended with ${status} and printed:\n${output}${errors}\nnot:\n${whole}")
  endif()
  file(SIZE ${work}/TALVERN.NOD size)
  if(NOT size EQUAL 224 OR EXISTS ${work}/LEFT.OVER)
    message(FATAL_ERROR "after the ${round} run the folder holds an index of ${size} bytes or an old file")
  endif()
endforeach()

# a folder of someone else's
set(foreign ${SCRATCH}/mine)
file(WRITE ${foreign}/NOTES.TXT "keep me\n")
execute_process(COMMAND ${RUN_EXAMPLE} ${TALVERN} ${foreign} RESULT_VARIABLE status OUTPUT_QUIET
                ERROR_VARIABLE errors)
if(NOT status EQUAL 2 OR NOT EXISTS ${foreign}/NOTES.TXT OR EXISTS ${foreign}/TALVERN.NOD
   OR NOT errors MATCHES "is not a copy that run-example made; it is left alone\n$")
  message(FATAL_ERROR "a folder that run-example did not make ended with ${status}, ${errors}")
endif()

# a talvern outside a build folder, as an installed one, with no folder named
file(MAKE_DIRECTORY ${SCRATCH}/bin)
file(COPY ${TALVERN} DESTINATION ${SCRATCH}/bin)
get_filename_component(name ${TALVERN} NAME)
execute_process(COMMAND ${RUN_EXAMPLE} ${SCRATCH}/bin/${name} RESULT_VARIABLE status OUTPUT_QUIET
                ERROR_VARIABLE errors)
file(GLOB beside ${SCRATCH}/bin/*)
list(LENGTH beside count)
if(NOT status EQUAL 2 OR NOT count EQUAL 1 OR NOT errors MATCHES "is no build folder; name the folder for the example")
  message(FATAL_ERROR "a talvern outside a build ended with ${status}, made ${count} files there: ${errors}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
