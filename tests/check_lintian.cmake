# lintian finds no error and no warning in the Debian package of the build
# (an override says why, where the package departs from Debian's rules on
# purpose); skipped where lintian is not installed (tools/install-deps --lint
# installs it).
#   cmake -DBUILD=build -DCPACK=cpack -DSCRATCH=dir -P check_lintian.cmake
find_program(LINTIAN lintian)
if(NOT LINTIAN)
  message("skipped: lintian is not installed (tools/install-deps --lint installs it)")
  return()
endif()
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})
execute_process(COMMAND ${CPACK} -G DEB -B ${SCRATCH} --config ${BUILD}/CPackConfig.cmake
                WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB packages ${SCRATCH}/*.deb)
list(LENGTH packages count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB failed with ${status} or made ${count} packages:\n${log}")
endif()
# every tag, informational and pedantic ones too, is shown; errors and
# warnings fail the check
execute_process(COMMAND ${LINTIAN} --info --pedantic --fail-on error,warning ${packages}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(REGEX REPLACE "running with root privileges is not recommended!\n" "" errors "${errors}")
if(NOT status EQUAL 0 OR output MATCHES "(^|\n)[EW]: ")
  message(FATAL_ERROR "lintian ended with ${status}:\n${output}${errors}")
endif()
if(NOT output STREQUAL "")
  message("lintian:\n${output}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
