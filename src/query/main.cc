// talvern-query: looks systems up in a node index, lists it, summarises it
// or checks it. Reads the index named by -f (TALVERN.NOD by default); writes
// results to standard output and complaints to standard error.
#include "platform/console.h"
#include "query/query.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int result = run_query(arguments);
    // a full disk or a closed pipe must not pass for a complete answer
    if (!console_output_written()) {
        note("%s: cannot write the output\n", query_program_name);
        return query_failed;
    }
    return result;
}
