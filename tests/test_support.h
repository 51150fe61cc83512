// Test support: scratch directories, files as byte strings, running the
// built talvern (or one run in-process) or talvern-query in a directory, and
// the index file as the tests expect it, built from rows written by hand;
// the inputs that several tests share (the example network, the big list,
// numbered names) and a compile's state for in-process tests, with its rows
// as text. The texts that talvern prints are in expected_report.h.
#pragma once

#include "config/compile_state.h"
#include "index/node_index.h"
#include "nodetable/node_table.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A fresh directory under the system's temporary directory, removed with
// everything in it at the end of the test.
struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::string at(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The names in a directory, sorted, without "." and "..".
std::vector<std::string> directory_names(const std::string& path);
// Every file under `directory`, by its path below it, with its bytes (a
// folder as "<folder>"): what a run that must change nothing is held to.
std::map<std::string, std::string> snapshot(const std::string& directory);

struct run_outcome {
    int exit_code = -1;
    std::string output;   // standard output
    std::string errors;   // standard error
    long peak_resident_kib = 0;  // talvern's peak resident memory (ru_maxrss), with measure_memory
};

struct run_options {
    long file_size_limit = -1;     // RLIMIT_FSIZE in bytes for the child, SIGXFSZ at its usual action
    long address_space_limit = -1;  // RLIMIT_AS in bytes for the child (as ulimit -v sets it)
    bool as_unprivileged = false;  // run as nobody when the tests run as root (the test opens the directory to it)
    bool keeps_file_owner_capability = false;  // as nobody, CAP_FOWNER kept (ambient); exit 125 where it cannot be
    int umask_value = 022;
    std::string read_fault;        // "NAME:BYTES": reads of file NAME fail (EIO) after BYTES bytes (read_fault_shim.cc)
    std::string read_change;       // "NAME:WHEN:SOURCE": file NAME rewritten as SOURCE after a read or close (the same)
    std::string open_fault;        // "SUFFIX:ERRNO": files ending in SUFFIX cannot be made (output_fault_shim.cc)
    std::string write_signal;      // "SUFFIX:N:SIGNAL": the Nth write to such a file raises SIGNAL first
    int directory_flush_fault = 0; // an errno value: every fsync(2) of a directory fails with it
    bool measure_memory = false;   // start talvern through rss_probe.cc to learn its peak resident memory
    std::vector<std::string> arguments;  // talvern's command line; none for the plain run
};

// Runs the built talvern in `directory`, with no arguments unless
// options.arguments gives some.
run_outcome run_talvern(const std::string& directory, const run_options& options = {});

// Runs the built talvern-query with these arguments in `directory`.
run_outcome run_talvern_query(const std::string& directory, const std::vector<std::string>& arguments);

// Runs `binary` with these arguments in `directory` as `options` asks. Its
// standard output and standard error are read together, as they come, so
// that it may write any amount to either.
run_outcome run_program(const std::string& binary, const std::vector<std::string>& arguments,
                        const std::string& directory, const run_options& options = {});

// One run in-process in `directory` with a node table of `capacity` rows,
// its messages caught.
run_outcome run_in_directory(const std::string& directory, std::uint16_t capacity);

// The current directory is `directory` for the life of this object.
struct inside_directory {
    std::string previous;
    explicit inside_directory(const std::string& directory);
    ~inside_directory();
};

// One in-process run of a program whose whole run is `int run(arguments)`
// (talvern-query's run_query, talvern-export's run_export) in `directory`,
// both streams of its console caught.
run_outcome run_console_in(const std::string& directory, const std::vector<std::string>& arguments,
                           int (*run)(const std::vector<std::string>&));

// What `step` says on standard output (a usage text), caught.
std::string said_by(void (*step)());

// The arguments as a test's trace names them: "[a][b]".
std::string joined(const std::vector<std::string>& arguments);

// Messages caught for the life of this object.
struct caught_console {
    std::string text;
    caught_console();
    ~caught_console();
};

// True when the tests run as root, so that file permissions do not stop them.
bool running_as_root();

// A copy of `binary` that every user may run, in a folder of the test
// program's own under the temporary folder (made at the first call for that
// binary, removed when the test program ends): the build folder may lie where
// another user cannot reach it, as a checkout in root's home (mode 700) does.
// run_program and run_talvern run such a copy for a run as nobody.
const std::string& program_for_anyone(const std::string& binary);

// Why a test cannot run a program as another user (nobody) here, or "" where
// it can: only root may switch users, and nobody must reach the scratch
// folders under the temporary folder.
std::string why_no_other_user();

// The rows of a node table, in table order.
std::vector<node_row> table_rows(const node_table* table);

// The bytes of an index file with these names and rows, little-endian.
std::string index_bytes(const std::vector<std::string>& names, const std::vector<index_row>& rows);

// The banner and capacity lines that open every run that gets so far.
std::string opening_lines(unsigned capacity = 65535);

// Copies the example network (examples/network: its configuration and its
// node lists) into `dir`.
void copy_example_network(const scratch_dir& dir);

// The index that talvern compiles from the example network: fidonet,
// amiganet and testnet, and their 24 rows.
std::string example_network_index();

// The permission bits of `path` itself (a link is not followed).
unsigned permission_bits(const std::string& path);

// `count` distinct domain names: n1, n2, ...
std::vector<std::string> many_names(int count);

// A 16-bit value as the two bytes that an index file holds, low byte first.
std::string word_bytes(int value);

// `bytes` with `with` written over them from `offset` on.
std::string overwritten(std::string bytes, std::size_t offset, const std::string& with);

// A configuration with an index of several records of each kind: domain big
// with BIG.LST, Zone,1 and nodes 1 to 400 (401 rows, 3224 bytes, which the
// writer puts out in one write, shorter than its 64 KiB). big_index() is the
// index that it compiles to.
std::string big_list();
std::string big_index();
void lay_out_big(const scratch_dir& dir);

// A row as "zone:net/node@domain-number".
std::string row_text(const node_row& row);
// Every row of the table as row_text, in table order.
std::vector<std::string> table_row_texts(const node_table& table);

// One compile's state as the driver hands it down: nothing registered yet,
// a node table of `capacity` rows; both released at the end of the test.
struct compile_fixture {
    compile_state state;
    explicit compile_fixture(std::uint16_t capacity = 1000);
    ~compile_fixture();
    compile_fixture(const compile_fixture&) = delete;
    compile_fixture& operator=(const compile_fixture&) = delete;
    std::vector<std::string> rows() const { return table_row_texts(state.table); }
};
