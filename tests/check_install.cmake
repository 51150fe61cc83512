# Installs the build into a fresh prefix and checks that the programs and
# their man pages are there (talvern-update's where it was built), and that
# the installed query tool runs.
#   cmake -DBUILD=build -DPREFIX=build/install-check -DPROGRAMS=talvern,talvern-query -DMAN_SUFFIX=.gz
#         -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed with ${status}")
endif()
include(GNUInstallDirs)
# each program with its man page, the package's documents and the weekly job's units
string(REPLACE "," ";" programs "${PROGRAMS}")
set(docs ${CMAKE_INSTALL_DATAROOTDIR}/doc/talvern)
set(files ${docs}/copyright ${docs}/examples/systemd/talvern-weekly.service ${docs}/examples/systemd/talvern-weekly.timer)
foreach(program ${programs})
  list(APPEND files ${CMAKE_INSTALL_BINDIR}/${program} ${CMAKE_INSTALL_MANDIR}/man1/${program}.1${MAN_SUFFIX})
endforeach()
foreach(file ${files})
  if(NOT EXISTS ${PREFIX}/${file})
    message(FATAL_ERROR "${file} was not installed")
  endif()
endforeach()
execute_process(COMMAND ${PREFIX}/${CMAKE_INSTALL_BINDIR}/talvern-query --version
                RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(NOT status EQUAL 0 OR NOT version MATCHES "^talvern-query \\(Talvern\\) ")
  message(FATAL_ERROR "the installed talvern-query says '${version}' (status ${status})")
endif()
execute_process(COMMAND ${PREFIX}/${CMAKE_INSTALL_BINDIR}/talvern-export --version
                RESULT_VARIABLE status OUTPUT_VARIABLE version)
if(NOT status EQUAL 0 OR NOT version MATCHES "^talvern-export \\(Talvern\\) ")
  message(FATAL_ERROR "the installed talvern-export says '${version}' (status ${status})")
endif()
file(REMOVE_RECURSE ${PREFIX})
