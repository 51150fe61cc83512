// talvern: compiles the node lists that TALVERN.CFG names into TALVERN.NOD.
// Takes no arguments and reads no environment.
#include "driver/main_run.h"

#include <csignal>

int main()
{
    // a file size limit must show as a short write that keeps the old index,
    // not kill the run half way
    std::signal(SIGXFSZ, SIG_IGN);
    return main_run();
}
