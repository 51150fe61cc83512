// talvern-query: looks systems up in a node index, lists it, summarises it
// or checks it. Reads the index named by -f (TALVERN.NOD by default); writes
// results to standard output and complaints to standard error.
#include "query/query.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int result = run_query(arguments, std::cout, std::cerr);
    // a full disk or a closed pipe must not pass for a complete answer
    if (!std::cout.flush()) {
        std::cerr << query_program_name << ": cannot write the output\n";
        return query_failed;
    }
    return result;
}
