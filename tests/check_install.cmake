# Installs the build into a fresh prefix and checks that the programs and
# their man pages are there (talvern-update's where it was built), and that
# the installed query tool runs.
#   cmake -DBUILD=build -DPREFIX=build/install-check -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed with ${status}")
endif()
include(GNUInstallDirs)
set(files ${CMAKE_INSTALL_BINDIR}/talvern ${CMAKE_INSTALL_BINDIR}/talvern-query
          ${CMAKE_INSTALL_MANDIR}/man1/talvern.1 ${CMAKE_INSTALL_MANDIR}/man1/talvern-query.1)
list(APPEND files ${CMAKE_INSTALL_BINDIR}/talvern-export ${CMAKE_INSTALL_MANDIR}/man1/talvern-export.1)
if(WITH_UPDATE)
  list(APPEND files ${CMAKE_INSTALL_BINDIR}/talvern-update ${CMAKE_INSTALL_MANDIR}/man1/talvern-update.1)
endif()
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
