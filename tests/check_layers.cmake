# The layers of the source tree (docs/layers.md), held by tools/check-layers:
#   cmake -DCHECK=tools/check-layers -DSOURCE=<tree> -DSCRATCH=<dir> -P check_layers.cmake
# The tree's includes all point down; and in a copy of the tree, an include
# that runs back up, one that crosses from one program to another, one from
# talvern-query to the compiler's table, and a file of no layer are each
# named and fail the check.
execute_process(COMMAND ${CHECK} ${SOURCE} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tools/check-layers fails on the tree:\n${out}")
endif()

function(expect_refused name file text expected)
  file(REMOVE_RECURSE ${SCRATCH})
  file(MAKE_DIRECTORY ${SCRATCH})
  file(COPY ${SOURCE}/src ${SOURCE}/include DESTINATION ${SCRATCH})
  file(APPEND ${SCRATCH}/${file} "${text}")
  execute_process(COMMAND ${CHECK} ${SCRATCH} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE_RECURSE ${SCRATCH})
  if(status EQUAL 0)
    message(FATAL_ERROR "${name}: tools/check-layers passes a tree where ${file} has: ${text}")
  endif()
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: tools/check-layers does not say \"${expected}\":\n${out}")
  endif()
endfunction()

expect_refused(upward src/platform/console.h "#include \"nodetable/node_table.h\"\n"
               "src/platform/console.h:")
expect_refused(reader_to_driver src/nodelist/node_list_reader.h "#include \"driver/main_run.h\"\n"
               "an include that runs back up")
expect_refused(program_to_program src/query/query.h "#include \"update/node_diff.h\"\n"
               "a program includes no other program's files")
expect_refused(query_to_table src/query/details.cc "#include \"nodetable/node_table.h\"\n"
               "talvern-query reads the files through the formats and rules")
expect_refused(no_layer src/newfolder/thing.h "#pragma once\n" "src/newfolder/thing.h: in no layer")
expect_refused(no_such_file src/listtext/list_text.cc "#include \"listtext/missing.h\"\n"
               "which is no file of src/ or include/")
