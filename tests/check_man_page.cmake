# Formats one man page with every groff warning on; any message fails.
#   cmake -DGROFF=groff -DPAGE=man/talvern.1 -P check_man_page.cmake
execute_process(COMMAND ${GROFF} -man -ww -z ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output STREQUAL "" OR NOT errors STREQUAL "")
  message(FATAL_ERROR "${PAGE} does not format cleanly (status ${status}):\n${output}${errors}")
endif()
