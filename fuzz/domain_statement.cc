// Fuzz target: the DOMAIN statement handler, fed configuration lines as the
// run driver feeds them (each in the shared line buffer, the scan stopping
// at the first failure). It runs in a scratch directory of its own that
// holds a few node lists, made afresh for every input: a series, a plain file, one with a bad line, a
// directory and a link loop with list-like names. After every line: a line
// that is no statement changes nothing, and the domains and the table keep
// their properties.
#include "config/domain_statement.h"
#include "config/compile_state.h"
#include "fuzz_checks.h"
#include "platform/console.h"
#include "talvern/shared.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string first_directory;  // given back after every input, for libFuzzer's relative paths

void write_text(const char* name, const char* text)
{
    FILE* file = std::fopen(name, "wb");
    fuzz_require(file != nullptr, "a scratch file can be made");
    std::fputs(text, file);
    std::fclose(file);
}

// Makes the scratch directory with its lists (in memory where the machine
// has it) and enters it; it is removed after the input, since libFuzzer may
// end without running exit handlers.
std::string lay_out_scratch()
{
    const std::string scratch =
        make_scratch_directory("talvern-fuzz-domain", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    fuzz_require(!scratch.empty() && ::chdir(scratch.c_str()) == 0, "the scratch directory is entered");
    write_text("NODELIST.001", "Zone,2\r\n,1\r\nHost,5\r\n,1\r\n");
    write_text("nodelist.017", ";S newest\r\nZone,3\r\nRegion,30\r\n,7\r\n,7\r\nHost,31\r\n,1\r\n\x1a");
    write_text("NL.TXT", ",1\n,2\n,3\n");
    write_text("BAD.LST", "Zone,2\n,0\n");
    fuzz_require(::mkdir("DIR.001", 0755) == 0, "a directory can be made");
    fuzz_require(::symlink("LOOP.001", "LOOP.001") == 0, "a link loop can be made");
    return scratch;
}

bool is_statement(const char* line)
{
    return std::strlen(line) >= 13 && ascii_equal_blind(line, "DOMAIN------>", 13);
}

std::string lines[1024];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (first_directory.empty()) first_directory = std::filesystem::current_path().string();
    const std::string scratch = lay_out_scratch();
    std::size_t line_count = 0;
    split_lines(data, size, lines, &line_count, sizeof lines / sizeof lines[0]);

    std::string messages;
    capture_console(&messages, nullptr);
    compile_state state;
    fuzz_require(size_node_table(&state.table, 64), "the table gets its storage");
    for (std::size_t i = 0; i < line_count; ++i) {
        std::memcpy(state.line_buffer, lines[i].data(), lines[i].size());
        state.line_buffer[lines[i].size()] = '\0';
        const bool statement = is_statement(state.line_buffer);
        const std::uint16_t domains_before = state.domains.count;
        const std::uint16_t rows_before = state.table.count;
        const std::size_t messages_before = messages.size();
        const bool handled = handle_domain_statement(&state, state.line_buffer);
        if (!statement) {
            fuzz_require(handled, "a line that is no statement is passed over");
            fuzz_require(state.domains.count == domains_before && state.table.count == rows_before &&
                             messages.size() == messages_before,
                         "a line that is no statement changes nothing");
        }
        fuzz_require(state.domains.count <= domains_before + 1, "a statement names at most one domain");
        check_domains(&state.domains);
        const bool filled = state.table.count == state.table.capacity;
        check_table(&state.table, &state.domains, filled);
        if (!handled) {
            fuzz_require(messages.size() > messages_before, "a failing statement says why");
            break;
        }
        fuzz_require(!filled, "a table that fills fails the statement");
    }
    capture_console(nullptr, nullptr);
    release_node_table(&state.table);
    release_domains(&state.domains);
    fuzz_require(::chdir(first_directory.c_str()) == 0, "the first directory is entered again");
    remove_directory(scratch);
    return 0;
}
