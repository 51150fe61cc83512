// Test support: scratch directories, files as byte strings, running the
// built talvern (or one run in-process) or talvern-query in a directory, and
// the index file as the tests expect it, built from rows written by hand.
#pragma once

#include "index/node_index.h"
#include "nodetable/node_table.h"

#include <cstdint>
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

struct run_outcome {
    int exit_code = -1;
    std::string output;   // standard output
    std::string errors;   // standard error
    long peak_resident_kib = 0;  // talvern's peak resident memory (ru_maxrss), with measure_memory
};

struct run_options {
    long file_size_limit = -1;     // RLIMIT_FSIZE in bytes for the child, with SIGXFSZ ignored
    bool as_unprivileged = false;  // run as nobody when the tests run as root (the test opens the directory to it)
    int umask_value = 022;
    std::string read_fault;        // "NAME:BYTES": reads of file NAME fail (EIO) after BYTES bytes (read_fault_shim.cc)
    std::string open_fault;        // "SUFFIX:ERRNO": files ending in SUFFIX cannot be made (output_fault_shim.cc)
    std::string write_signal;      // "SUFFIX:N:SIGNAL": the Nth write to such a file raises SIGNAL first
    bool measure_memory = false;   // start talvern through rss_probe.cc to learn its peak resident memory
    std::vector<std::string> arguments;  // talvern's command line; none for the plain run
};

// Runs the built talvern in `directory`, with no arguments unless
// options.arguments gives some.
run_outcome run_talvern(const std::string& directory, const run_options& options = {});

// Runs the built talvern-query with these arguments in `directory`; what it
// writes to standard error must fit in a pipe's buffer.
run_outcome run_talvern_query(const std::string& directory, const std::vector<std::string>& arguments);

// Runs `binary` with these arguments in `directory` as `options` asks; what
// it writes to standard error must fit in a pipe's buffer.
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

// Messages caught for the life of this object.
struct caught_console {
    std::string text;
    caught_console();
    ~caught_console();
};

// True when the tests run as root, so that file permissions do not stop them.
bool running_as_root();

// The rows of a node table, in table order.
std::vector<node_row> table_rows(const node_table* table);

// The bytes of an index file with these names and rows, little-endian.
std::string index_bytes(const std::vector<std::string>& names, const std::vector<index_row>& rows);

// The banner and capacity lines that open every run that gets so far.
std::string opening_lines(unsigned capacity = 65535);
