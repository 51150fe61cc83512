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
# Rendered as man renders it for a terminal of 80 columns, every line fits
# in them; a crontab line is the one exception, since it must stay one line
# to be pasted (and must not end in a shell's && or | to go on in another).
execute_process(COMMAND ${GROFF} -man -Tascii -rLL=78n -P-cbou ${PAGE}
                RESULT_VARIABLE status OUTPUT_VARIABLE rendered ERROR_QUIET)
# what a CMake list would take apart, made plain characters of the same width
string(REGEX REPLACE "[][;]" "." rendered "${rendered}")
string(REGEX MATCHALL "[^\n]*\n" lines "${rendered}")
set(too_wide "")
foreach(line ${lines})
  string(REGEX REPLACE "\n$" "" line "${line}")
  string(LENGTH "${line}" width)
  if(line MATCHES "^ *[0-9*,/-]+ +[0-9*,/-]+ +[0-9*,/-]+ +[0-9*,/-]+ +[0-9*,/-]+ +[^ ]")
    if(line MATCHES "(&&|\\|\\||\\||\\\\) *$")
      string(APPEND too_wide "a crontab line that goes on in the next: ${line}\n")
    endif()
  elseif(width GREATER 80)
    string(APPEND too_wide "${width} columns: ${line}\n")
  endif()
endforeach()
if(NOT status EQUAL 0 OR NOT too_wide STREQUAL "")
  message(FATAL_ERROR "${PAGE} rendered at 80 columns (status ${status}):\n${too_wide}")
endif()
