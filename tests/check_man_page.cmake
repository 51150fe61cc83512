# Formats one man page with every groff warning on; any message fails. Its
# title line must name the version that the programs give (in shared.h).
#   cmake -DGROFF=groff -DPAGE=man/talvern.1 -DSHARED=include/talvern/shared.h -P check_man_page.cmake
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output STREQUAL "" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${PAGE} does not format cleanly (status ${status}):\n${output}${errors}")
endif()
file(STRINGS ${SHARED} version_line REGEX "talvern_version = \"")
string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" version "${version_line}")
string(REPLACE "." "\\." version_pattern "${version}")
file(STRINGS ${PAGE} title REGEX "^\\.TH ")
if(version STREQUAL "" OR NOT title MATCHES " \"Talvern ${version_pattern}\" ")
  message(FATAL_ERROR "${PAGE}: the title line '${title}' does not name Talvern ${version}, the programs' version")
endif()
