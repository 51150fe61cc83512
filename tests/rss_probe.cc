// RSS probe: runs one program as its only child and reports the child's peak
// resident memory. run_talvern starts talvern through it when a test asks
// for the figure, because a child forked straight from the test program
// counts the test program's own pages until it execs, and under the
// sanitizers those outweigh talvern's. Built without the sanitizers, so that
// this process stays small.
//   talvern_rss_probe PROGRAM   writes "<KiB>\n" to descriptor 3 and exits as PROGRAM did
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2) return 126;
    const pid_t child = ::fork();
    if (child < 0) return 126;
    if (child == 0) {
        ::close(3);
        ::execl(argv[1], argv[1], static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) return 126;
    }
    ::dprintf(3, "%ld\n", usage.ru_maxrss);
    ::close(3);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    std::signal(WTERMSIG(status), SIG_DFL);
    ::raise(WTERMSIG(status));
    return 126;
}
