// Test support: the helpers behind test_support.h.
#include "test_support.h"

#include "expected_report.h"

#include "driver/main_run.h"
#include "platform/console.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <linux/capability.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Test helpers run a program either as a child process or inside the test process, and hand back
// its exit code and caught output. Child runs all go through run_binary, which makes its pipes and
// copies for other users before the fork, sets up limits, user and preloads in the child, then
// reads the streams and only afterwards waits for the exit status. In-process runs change the
// current directory and the console capture of the whole test program, and put both back through
// destructors. The remaining helpers build input files and the index bytes and row texts that
// results are compared with.
constexpr uid_t nobody = 65534;

// In a child that kept its capabilities across setuid (PR_SET_KEEPCAPS):
// CAP_FOWNER alone, effective and ambient, so that the program it runs next
// holds it too.
bool keep_only_file_owner_capability()
{
    // The header's pid stays 0, which means the calling thread. Version 3 splits the capabilities
    // over 32-bit words, so the index picks the word and the mask picks the bit in it.
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    const unsigned index = CAP_TO_INDEX(CAP_FOWNER);
    // Every bit not set here is dropped by the capset call. Inheritable is needed beside
    // permitted, because the kernel refuses to raise an ambient capability that is not in both
    // sets, which also fixes the order of the two calls below.
    data[index].effective = data[index].permitted = data[index].inheritable = CAP_TO_MASK(CAP_FOWNER);
    return ::syscall(SYS_capset, &header, data) == 0 &&
           ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_FOWNER, 0, 0) == 0;
}

// Reads up to end of file or a failed read and returns what came before it. The end arrives only
// when no process holds the write end any more, so the caller must close its own copy first.
std::string drain(int descriptor)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

// Reads both of a child's streams to their ends together, as they come, so
// that a child that writes much to one while the other is still open never
// waits on a full pipe.
void drain_both(int out_descriptor, int err_descriptor, std::string* output, std::string* errors)
{
    // poll passes over an entry whose descriptor is negative, so a finished stream can stay in the
    // array and keep its index in step with texts.
    pollfd ends[2] = {{out_descriptor, POLLIN, 0}, {err_descriptor, POLLIN, 0}};
    std::string* texts[2] = {output, errors};
    int open_ends = 2;
    char chunk[4096];
    while (open_ends > 0) {
        if (::poll(ends, 2, -1) < 0) {
            if (errno == EINTR) continue;
            ADD_FAILURE() << "poll: " << std::strerror(errno);
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // A test for any event, not just POLLIN: a pipe whose writer has gone and that holds
            // no more data reports POLLHUP alone, and the read that follows is what finds the end.
            if (ends[i].fd < 0 || ends[i].revents == 0) continue;
            const ssize_t got = ::read(ends[i].fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(got));
                // One chunk for each stream in a round. Whatever is left makes the next poll
                // return at once, so 10000 waiting bytes take at least three reads.
                continue;
            }
            ends[i].fd = -1;  // its end, or a failed read: poll skips it from here on
            --open_ends;
        }
    }
}

// The binary as a user without privileges can run it (program_for_anyone):
// talvern, or the same linked dynamically.
const std::string& binary_for_anyone(bool dynamic)
{
    return program_for_anyone(dynamic ? TALVERN_DYNAMIC_BINARY : TALVERN_BINARY);
}

} // namespace

scratch_dir::scratch_dir()
{
    // mkdtemp writes the chosen name over the six X characters, hence the writable string. The
    // folder is made with mode 0700, so a test that runs a program as nobody must open it first.
    std::string pattern = (std::filesystem::temp_directory_path() / "talvern-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path = pattern;
}

scratch_dir::~scratch_dir()
{
    // The overloads that take an error code keep this destructor from throwing, also when the test
    // has already removed the folder.
    std::error_code ignored;
    // a test may have taken the write bit away from a directory
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string read_file(const std::string& path)
{
    // A file that cannot be opened gives "", the same as an empty file. A test that must tell the
    // two apart needs file_exists as well.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string& path)
{
    struct stat status;
    // lstat looks at the name itself, so a link whose target is missing still counts as existing.
    return ::lstat(path.c_str(), &status) == 0;
}

std::vector<std::string> directory_names(const std::string& path)
{
    std::vector<std::string> names;
    // The iterator promises no order, so the names are sorted before they are compared. A folder
    // that cannot be opened throws.
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> snapshot(const std::string& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        const std::string path = std::filesystem::relative(entry.path(), directory).string();
        // Folders get an entry of their own, so that an empty one made or removed by a run shows
        // up as a difference too.
        files[path] = entry.is_directory() ? "<folder>" : read_file(entry.path().string());
    }
    return files;
}

bool running_as_root() { return ::geteuid() == 0; }

const std::string& program_for_anyone(const std::string& binary)
{
    // made by the first caller (a test may start runs from several threads)
    // and kept for the life of the test program; the children that run a
    // copy leave through _exit, so only the test program removes them
    static std::mutex guard;
    // Returned references point into this map. Its entries do not move when others are added, so
    // they stay valid while later calls add more binaries.
    static std::map<std::string, std::string> copies;
    const std::lock_guard<std::mutex> lock(guard);
    // Made at the first call and under the lock, so a test program that never needs such a copy
    // makes no folder for it.
    static const scratch_dir place;
    const auto found = copies.find(binary);
    if (found != copies.end()) return found->second;
    // under its own name (a program may name itself after it), one folder each
    const std::string folder = place.at(std::to_string(copies.size()));
    // The folder number is the map's size before the new entry, so the first binary goes to "0"
    // and the second to "1". The scratch folder, this folder and the copy each get mode 0755
    // below, since another user needs to pass through both folders to run the file.
    const std::string copy = folder + "/" + std::filesystem::path(binary).filename().string();
    std::error_code failed;
    std::filesystem::create_directory(folder, failed);
    if (!failed) std::filesystem::copy_file(binary, copy, failed);
    if (failed) ADD_FAILURE() << "cannot copy " << binary << " to " << copy << ": " << failed.message();
    ::chmod(place.path.c_str(), 0755);
    ::chmod(folder.c_str(), 0755);
    ::chmod(copy.c_str(), 0755);
    // The path is recorded even after a failed copy, so later calls for that binary return it
    // without trying or reporting again.
    return copies.emplace(binary, copy).first->second;
}

std::string why_no_other_user()
{
    if (!running_as_root()) return "needs root, to run as nobody";
    // every folder above the tests' scratch folders must let others in
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // The parent of the root folder is the root itself, which ends the walk. For /tmp the folders
    // looked at are /tmp and then /.
    for (std::filesystem::path folder = base;; folder = folder.parent_path()) {
        struct stat status;
        // Only the search bit for others matters, since passing through a folder does not need the
        // right to list it. A folder that cannot be examined counts as closed.
        if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) {
            return "the temporary folder " + base.string() + " is closed to other users (at " + folder.string() +
                   "), so nobody cannot reach a scratch folder: set TMPDIR to a folder that all may enter";
        }
        if (folder == folder.parent_path()) return "";
    }
}

namespace {

// Runs `binary` with `arguments` in `directory` as run_options asks, its two
// output streams caught.
run_outcome run_binary(const std::string& binary, const std::vector<std::string>& arguments,
                       const std::string& directory, const run_options& options)
{
    run_outcome outcome;
    int out_pipe[2];
    int err_pipe[2];
    // close-on-exec, so that a run started from another thread holds no end
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return outcome;
    }
    int rss_pipe[2] = {-1, -1};
    if (options.measure_memory && ::pipe2(rss_pipe, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return outcome;
    }
    // Only root can switch users, so as_unprivileged changes nothing when the tests already run as
    // someone else.
    const bool drop = options.as_unprivileged && ::geteuid() == 0;
    // what the child loads or runs after it has dropped to nobody, where
    // nobody can reach it (copied before the fork)
    const std::string read_shim = drop && !options.read_fault.empty() ? program_for_anyone(TALVERN_READ_FAULT_SHIM)
                                                                      : std::string(TALVERN_READ_FAULT_SHIM);
    const std::string output_shim =
        drop && (!options.open_fault.empty() || !options.write_signal.empty() || options.directory_flush_fault != 0)
            ? program_for_anyone(TALVERN_OUTPUT_FAULT_SHIM)
            : std::string(TALVERN_OUTPUT_FAULT_SHIM);
    const std::string rss_probe =
        drop && options.measure_memory ? program_for_anyone(TALVERN_RSS_PROBE) : std::string(TALVERN_RSS_PROBE);
    // The pointers refer to the caller's strings, which outlive the fork and the exec. The null at
    // the end is required by exec.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // From here the child leaves only through exec or _exit, so the test program's destructors and
    // exit handlers do not run a second time. Each failed step has its own code: 120 directory,
    // 121 limits, 122 user switch, 123 exec, 124 valgrind log, 125 capability, 126 memory pipe.
    if (child == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[1]);
        if (options.measure_memory) {
            ::close(rss_pipe[0]);
            // Descriptor 3 has to stay open across exec. dup2 clears close-on-exec on the copy it
            // makes, but does nothing when both numbers are the same, so a pipe end that is
            // already 3 has its flag cleared by hand.
            if (rss_pipe[1] == 3) {
                if (::fcntl(3, F_SETFD, 0) != 0) ::_exit(126);
            } else if (::dup2(rss_pipe[1], 3) < 0 || ::close(rss_pipe[1]) != 0) {
                ::_exit(126);
            }
        }
        ::umask(static_cast<mode_t>(options.umask_value));
        // Entered before the switch to nobody, so this step runs with the rights of the user who
        // started the tests.
        if (::chdir(directory.c_str()) != 0) ::_exit(120);
        // Any negative value means no limit, while 0 is a real limit under which no file can grow
        // at all.
        if (options.file_size_limit >= 0) {
            // the limit as a shell's ulimit -f sets it: SIGXFSZ at its usual
            // action, so that a program that does not see to it is killed;
            // but valgrind writes files of its own before the program runs,
            // and is killed by the signal itself where it is not ignored
            std::signal(SIGXFSZ, std::getenv("TALVERN_TEST_VALGRIND") != nullptr ? SIG_IGN : SIG_DFL);
            // Soft and hard limit are the same, so a program without privileges cannot raise its
            // own limit again.
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
        }
        if (options.address_space_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                               static_cast<rlim_t>(options.address_space_limit)};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(121);
        }
        const bool keep_capability = drop && options.keeps_file_owner_capability;
        // Without this flag, setuid from root to another user empties the permitted set. The
        // effective set is cleared even with it, so keep_only_file_owner_capability must set that
        // again after the switch.
        if (keep_capability && ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) ::_exit(125);
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (drop && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(122);
        if (keep_capability && !keep_only_file_owner_capability()) ::_exit(125);
        std::string preload;
        if (!options.read_fault.empty()) {
            preload = read_shim;
            ::setenv("TALVERN_READ_FAULT", options.read_fault.c_str(), 1);
        }
        if (!options.read_change.empty()) {
            preload = TALVERN_READ_FAULT_SHIM;
            ::setenv("TALVERN_READ_CHANGE", options.read_change.c_str(), 1);
        }
        if (!options.open_fault.empty() || !options.write_signal.empty() || options.directory_flush_fault != 0) {
            // LD_PRELOAD takes a list parted by colons, so a run that asks for a read fault and an
            // open fault loads both shims. The colon is left out when this one stands alone.
            preload += std::string(preload.empty() ? "" : ":") + output_shim;
            if (!options.open_fault.empty()) ::setenv("TALVERN_OPEN_FAULT", options.open_fault.c_str(), 1);
            if (!options.write_signal.empty()) ::setenv("TALVERN_WRITE_SIGNAL", options.write_signal.c_str(), 1);
            if (options.directory_flush_fault != 0) {
                ::setenv("TALVERN_DIRECTORY_FLUSH_FAULT", std::to_string(options.directory_flush_fault).c_str(), 1);
            }
        }
        if (!preload.empty()) {
            ::setenv("LD_PRELOAD", preload.c_str(), 1);
            // a sanitized build would otherwise refuse a library loaded before its runtime
            const char* asan = std::getenv("ASAN_OPTIONS");
            // Options already set are kept in front: "detect_leaks=0" becomes
            // "detect_leaks=0:verify_asan_link_order=0", and an unset or empty variable gives the
            // new option alone.
            const std::string asan_options =
                std::string(asan != nullptr ? asan : "") + (asan != nullptr && *asan ? ":" : "") +
                "verify_asan_link_order=0";
            ::setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
        }
        // what runs in front of the program: valgrind for the memcheck run
        // (tools/memcheck), which reports on a log of its own and fails the
        // run with 99, or the probe that measures its peak memory
        std::vector<char*> command;
        std::string log_option;
        // valgrind goes before the memory probe: with this variable set, the probe is not started
        // even when measure_memory asks for it.
        if (const char* logs = std::getenv("TALVERN_TEST_VALGRIND")) {
            const std::string log = std::string(logs) + "/talvern." + std::to_string(::getpid()) + ".log";
            // The process id gives each child a log of its own. The file is opened after any
            // switch of user, so for a run as nobody the log folder must let nobody create files.
            const int descriptor = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
            if (descriptor < 0 || ::dup2(descriptor, 9) < 0) ::_exit(124);
            for (const char* part : {"valgrind", "--quiet", "--vgdb=no", "--error-exitcode=99", "--leak-check=full",
                                     "--errors-for-leak-kinds=definite", "--log-fd=9"}) {
                command.push_back(const_cast<char*>(part));
            }
        } else if (options.measure_memory) {
            command.push_back(const_cast<char*>(rss_probe.c_str()));
        }
        // argv brings its closing null along, which ends the whole command. execvp looks through
        // PATH only for a name without a slash, as with valgrind, and a relative path is taken
        // from the directory entered above.
        command.insert(command.end(), argv.begin(), argv.end());
        ::execvp(command[0], command.data());
        ::_exit(123);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // As with the two output pipes, the parent must give up its copy of the write end, or the
    // drain below would never see the end.
    if (options.measure_memory) ::close(rss_pipe[1]);
    // Reading comes before waitpid, because a child blocked on a full pipe would never exit.
    drain_both(out_pipe[0], err_pipe[0], &outcome.output, &outcome.errors);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    int status = 0;
    if (options.measure_memory) {
        // An empty pipe gives atol an empty text and so a peak of 0.
        outcome.peak_resident_kib = std::atol(drain(rss_pipe[0]).c_str());
        ::close(rss_pipe[0]);
    }
    ::waitpid(child, &status, 0);
    // Exit codes end at 255, so a death by signal cannot be mistaken for one: SIGKILL, signal 9,
    // gives 1009.
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return outcome;
}

} // namespace

run_outcome run_talvern(const std::string& directory, const run_options& options)
{
    const bool drop = options.as_unprivileged && ::geteuid() == 0;
    // the shims and valgrind reach only a dynamically linked talvern
    const bool dynamic = !options.read_fault.empty() || !options.read_change.empty() || !options.open_fault.empty() ||
                         !options.write_signal.empty() || options.directory_flush_fault != 0 ||
                         std::getenv("TALVERN_TEST_VALGRIND") != nullptr;
    // The plain run uses the ordinary binary. The switch to the dynamic one depends on the
    // options, so a test that adds a fault also changes which build it runs.
    const std::string binary = dynamic ? TALVERN_DYNAMIC_BINARY : TALVERN_BINARY;
    return run_binary(drop ? binary_for_anyone(dynamic) : binary, options.arguments, directory, options);
}

run_outcome run_talvern_query(const std::string& directory, const std::vector<std::string>& arguments)
{
    return run_binary(TALVERN_QUERY_BINARY, arguments, directory, run_options{});
}

run_outcome run_program(const std::string& binary, const std::vector<std::string>& arguments,
                        const std::string& directory, const run_options& options)
{
    // the build folder may lie where another user cannot reach it
    const bool drop = options.as_unprivileged && ::geteuid() == 0;
    return run_binary(drop ? program_for_anyone(binary) : binary, arguments, directory, options);
}

inside_directory::inside_directory(const std::string& directory)
{
    // The current directory belongs to the whole process, so no other thread may rely on relative
    // paths while such an object lives. Nested objects each return to the directory they found.
    previous = std::filesystem::current_path().string();
    std::filesystem::current_path(directory);
}

inside_directory::~inside_directory()
{
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

// The address of text is handed over here, and the destructor hands over null before text goes
// away, so the object has to stay where it was built.
caught_console::caught_console() { capture_console(&text, nullptr); }

caught_console::~caught_console() { capture_console(nullptr, nullptr); }

run_outcome run_in_directory(const std::string& directory, std::uint16_t capacity)
{
    run_outcome outcome;
    inside_directory inside(directory);
    caught_console console;
    outcome.exit_code = run_compiler(capacity);
    // Copied while the capture still lives. Standard error is not caught here, so errors stays
    // empty.
    outcome.output = console.text;
    return outcome;
}

std::string index_bytes(const std::vector<std::string>& names, const std::vector<index_row>& rows)
{
    std::string bytes;
    // Cuts the value to 16 bits and puts the low byte first: 258 becomes 02 01, and -1 becomes FF
    // FF.
    auto put = [&bytes](int value) {
        const auto word = static_cast<std::uint16_t>(value);
        bytes += static_cast<char>(word & 0xFF);
        bytes += static_cast<char>(word >> 8);
    };
    // Four header words come first, 8 bytes, then one fixed-size record for each name, then 8
    // bytes for each row. The 401 rows of big_index take 3208 bytes.
    put(index_format_word);
    put(index_reserved_word);
    put(static_cast<int>(rows.size()));
    put(static_cast<int>(names.size()));
    for (const std::string& name : names) {
        // A name longer than the record is cut, and a shorter one is filled up with spaces, so the
        // rows always start at an offset that follows from the count of names.
        std::string record = name.substr(0, index_record_size);
        record.resize(index_record_size, ' ');
        bytes += record;
    }
    for (const index_row& row : rows) {
        // Net and node come before zone in the file, unlike the zone:net/node order of row_text.
        // The rows are written in the order given, so the caller must list them as the index
        // should hold them.
        put(row.net);
        put(row.node);
        put(row.zone);
        put(row.domain);
    }
    return bytes;
}

std::string opening_lines(unsigned capacity)
{
    return banner() + "\nEnough memory is available for a maximum of " + std::to_string(capacity) + " nodes.\n";
}

void copy_example_network(const scratch_dir& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(TALVERN_EXAMPLES "/network")) {
        // copy_file throws when the target already exists, so the folder must not hold files of
        // these names yet.
        std::filesystem::copy_file(entry.path(), dir.at(entry.path().filename().string()));
    }
}

std::string example_network_index()
{
    // Rows are ordered by net, then node, then zone: net 103 node 0 stands first for zone 1, then
    // for zone 99. The last number counts the names from 1, so 2 is amiganet and {39, 0, 39, 2} is
    // 39:39/0 there.
    return index_bytes({"fidonet", "amiganet", "testnet"},
                       {{1, 0, 1, 1},     {2, 0, 2, 1},     {10, 0, 1, 1},    {20, 0, 2, 1},   {39, 0, 39, 2},
                        {99, 0, 99, 3},   {103, 0, 1, 1},   {103, 0, 99, 3},  {103, 1, 1, 1},  {103, 1, 99, 3},
                        {103, 100, 1, 1}, {103, 101, 1, 1}, {103, 102, 1, 1}, {170, 0, 39, 2}, {172, 0, 39, 2},
                        {172, 1, 39, 2},  {172, 2, 39, 2},  {201, 0, 2, 1},   {201, 38, 2, 1}, {201, 39, 2, 1},
                        {261, 0, 1, 1},   {261, 0, 2, 1},   {261, 38, 1, 1},  {261, 38, 2, 1}});
}

unsigned permission_bits(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) ADD_FAILURE() << "lstat " << path << ": " << std::strerror(errno);
    // The mask keeps the set-user, set-group and sticky bits along with the nine usual ones. After
    // a failed lstat the zeroed status gives 0.
    return static_cast<unsigned>(status.st_mode & 07777);
}

std::vector<std::string> many_names(int count)
{
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back("n" + std::to_string(i));
    return names;
}

std::string word_bytes(int value)
{
    const auto word = static_cast<std::uint16_t>(value);
    // The braces make a string of exactly these two characters, zero bytes included: 1 becomes 01
    // 00.
    return std::string{static_cast<char>(word & 0xFF), static_cast<char>(word >> 8)};
}

std::string overwritten(std::string bytes, std::size_t offset, const std::string& with)
{
    // Keeps the length only while the new bytes fit inside the old ones: "XY" at 2 turns "abcdef"
    // into "abXYef". Running over the end makes the string longer, and an offset beyond the end
    // throws.
    bytes.replace(offset, with.size(), with);
    return bytes;
}

std::string big_list()
{
    // big_index spells out the result of this list by hand, so a change to either needs the same
    // change in the other.
    std::string list = "Zone,1\n";
    for (int node = 1; node <= 400; ++node) list += "," + std::to_string(node) + "\n";
    return list;
}

std::string big_index()
{
    // The Zone line itself gives the first row, 1:1/0, and nodes 1 to 400 follow it in net 1,
    // already in index order.
    std::vector<index_row> rows{{1, 0, 1, 1}};
    for (int node = 1; node <= 400; ++node) rows.push_back({1, static_cast<std::int16_t>(node), 1, 1});
    return index_bytes({"big"}, rows);
}

void lay_out_big(const scratch_dir& dir)
{
    write_file(dir.at("TALVERN.CFG"), "DOMAIN------>big 1 BIG.LST\n");
    write_file(dir.at("BIG.LST"), big_list());
}

std::string row_text(const node_row& row)
{
    // The row {261, 38, 2, 1} of the example index reads "2:261/38@1".
    return std::to_string(row.zone) + ":" + std::to_string(row.net) + "/" + std::to_string(row.node) + "@" +
           std::to_string(row.domain);
}

std::vector<std::string> table_row_texts(const node_table& table)
{
    std::vector<std::string> texts;
    for (const node_row& row : table_rows(&table)) texts.push_back(row_text(row));
    return texts;
}

// A failed sizing is recorded as a test failure, but the test's body still runs.
compile_fixture::compile_fixture(std::uint16_t capacity) { EXPECT_TRUE(size_node_table(&state.table, capacity)); }

compile_fixture::~compile_fixture()
{
    release_node_table(&state.table);
    release_domains(&state.domains);
}

std::vector<node_row> table_rows(const node_table* table)
{
    // The rows are copied, so the result can still be used after the table has been released.
    std::vector<node_row> rows;
    for_each_node_row(table, [&rows](const node_row& row) {
        rows.push_back(row);
        return true;
    });
    return rows;
}

run_outcome run_console_in(const std::string& directory, const std::vector<std::string>& arguments,
                           int (*run)(const std::vector<std::string>&))
{
    inside_directory inside(directory);
    run_outcome outcome;
    const console_capture console;
    outcome.exit_code = run(arguments);
    // Both texts are taken before the capture ends. The capture was made last, so it ends before
    // the old directory is restored.
    outcome.output = console.output;
    outcome.errors = console.errors;
    return outcome;
}

std::string said_by(void (*step)())
{
    const console_capture console;
    step();
    return console.output;
}

std::string joined(const std::vector<std::string>& arguments)
{
    std::string text;
    // The brackets keep an empty argument visible, as "[]", and show where one that holds spaces
    // ends.
    for (const std::string& argument : arguments) text += "[" + argument + "]";
    return text;
}
