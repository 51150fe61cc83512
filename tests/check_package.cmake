# Makes the Debian package of the build, unpacks it into a scratch root with
# dpkg-deb -x, checks that it holds both programs and both man pages (and
# talvern-update with its page and its libarchive where it was built) and
# states its dependencies, and runs the unpacked talvern on a copy of the
# example network: its output must be examples/network-output.txt to the
# byte, its index the one that the build's own talvern writes, and the
# unpacked talvern-query must find that index sound.
#   cmake -DBUILD=build -DCPACK=cpack -DDPKG_DEB=dpkg-deb -DSCRATCH=dir -DEXAMPLES=examples -DWITH_UPDATE=ON|OFF
#         -P check_package.cmake
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

execute_process(COMMAND ${CPACK} -G DEB -B ${SCRATCH}/out --config ${BUILD}/CPackConfig.cmake
                WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
file(GLOB packages ${SCRATCH}/out/*.deb)
list(LENGTH packages count)
if(NOT status EQUAL 0 OR NOT count EQUAL 1)
  message(FATAL_ERROR "cpack -G DEB failed with ${status} or made ${count} packages:\n${log}")
endif()

execute_process(COMMAND ${DPKG_DEB} -f ${packages} Package Version Depends
                RESULT_VARIABLE status OUTPUT_VARIABLE fields)
if(NOT status EQUAL 0 OR NOT fields MATCHES "Package: talvern\n" OR NOT fields MATCHES "\nDepends: [^\n]*libc6")
  message(FATAL_ERROR "the package's control fields are not those of talvern with its dependencies:\n${fields}")
endif()
if(WITH_UPDATE AND NOT fields MATCHES "\nDepends: [^\n]*libarchive")
  message(FATAL_ERROR "the package holds talvern-update but does not depend on libarchive:\n${fields}")
endif()

set(root ${SCRATCH}/root)
execute_process(COMMAND ${DPKG_DEB} -x ${packages} ${root} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -x failed with ${status}")
endif()
set(files usr/bin/talvern usr/bin/talvern-query usr/share/man/man1/talvern.1 usr/share/man/man1/talvern-query.1)
list(APPEND files usr/bin/talvern-export usr/share/man/man1/talvern-export.1)
if(WITH_UPDATE)
  list(APPEND files usr/bin/talvern-update usr/share/man/man1/talvern-update.1)
endif()
foreach(file ${files})
  if(NOT EXISTS ${root}/${file})
    message(FATAL_ERROR "the package holds no ${file}")
  endif()
endforeach()

# the unpacked talvern and the build's own, each on a copy of the network
file(GLOB network ${EXAMPLES}/network/*)
foreach(run packaged built)
  file(MAKE_DIRECTORY ${SCRATCH}/${run})
  file(COPY ${network} DESTINATION ${SCRATCH}/${run})
endforeach()
execute_process(COMMAND ${root}/usr/bin/talvern WORKING_DIRECTORY ${SCRATCH}/packaged
                RESULT_VARIABLE status OUTPUT_VARIABLE output)
file(READ ${EXAMPLES}/network-output.txt expected)
if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
  message(FATAL_ERROR "the unpacked talvern ended with ${status} and printed:\n${output}\nnot:\n${expected}")
endif()
execute_process(COMMAND ${BUILD}/talvern WORKING_DIRECTORY ${SCRATCH}/built RESULT_VARIABLE status OUTPUT_QUIET)
file(SHA256 ${SCRATCH}/packaged/TALVERN.NOD packaged_index)
file(SHA256 ${SCRATCH}/built/TALVERN.NOD built_index)
if(NOT status EQUAL 0 OR NOT packaged_index STREQUAL built_index)
  message(FATAL_ERROR "the unpacked talvern's index differs from the build's own")
endif()
execute_process(COMMAND ${root}/usr/bin/talvern-query --check WORKING_DIRECTORY ${SCRATCH}/packaged
                RESULT_VARIABLE status OUTPUT_VARIABLE checked)
if(NOT status EQUAL 0 OR NOT checked STREQUAL "TALVERN.NOD: sound: 3 domains, 24 rows\n")
  message(FATAL_ERROR "the unpacked talvern-query --check ended with ${status}: ${checked}")
endif()
file(REMOVE_RECURSE ${SCRATCH})
