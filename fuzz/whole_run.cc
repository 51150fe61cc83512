// Fuzz target: one whole run in a fresh scratch directory. The input is
// TALVERN.CFG, then a line "=====", then the node list NODELIST.001 (which a
// statement may name as NODELIST or as NODELIST.001). Afterwards either the
// run succeeded and TALVERN.NOD is a consistent index that agrees with the
// summary, or it failed with 253 and its message, and no index (and no
// temporary file) was written.
#include "driver/main_run.h"
#include "fuzz_checks.h"
#include "index/node_index.h"
#include "platform/console.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* separator = "\n=====\n";
constexpr const char* node_list_name = "NODELIST.001";

void write_bytes(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    fuzz_require(file != nullptr, "a scratch file can be made");
    fuzz_require(size == 0 || std::fwrite(data, 1, size, file) == size, "a scratch file takes its bytes");
    std::fclose(file);
}

std::set<std::string> names_in(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

unsigned word_at(const std::string& bytes, std::size_t at)
{
    const unsigned high = static_cast<unsigned char>(bytes[at + 1]);
    return static_cast<unsigned char>(bytes[at]) | high << 8;
}

std::int16_t signed_word_at(const std::string& bytes, std::size_t at)
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(word_at(bytes, at)));
}

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The last line that the run printed, without its newline.
std::string last_line(const std::string& output)
{
    std::string text = output;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

bool starts_with(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// Does the run end with one of the messages of a failed statement, node list
// or read?
bool ends_with_a_failure(const std::string& output)
{
    const std::string line = last_line(output);
    if (starts_with(line, "Domain ") && line.find(": invalid node list name ") != std::string::npos) return true;
    for (const char* head : {"Improper DOMAIN statement.", "Missing zone and node list file name for domain ",
                             "Missing zone number for domain ", "Missing node list file name for domain ",
                             "Error in nodelist following ", "Error reading node list ",
                             "Error reading config file ", "Too many domains.", "Out of memory."}) {
        if (starts_with(line, head)) return true;
    }
    return false;
}

// The index agrees with its own header, the format and the run's summary.
void check_index(const std::string& index, const std::string& output)
{
    constexpr std::size_t record = index_record_size;
    fuzz_require(index.size() >= record && index.size() % record == 0, "the index is whole records");
    fuzz_require(word_at(index, 0) == index_format_word && word_at(index, 2) == index_reserved_word,
                 "the header opens with 2 and 0");
    const unsigned rows = word_at(index, 4);
    const unsigned domains = word_at(index, 6);
    fuzz_require(index.size() == record * (1 + static_cast<std::size_t>(domains) + rows),
                 "the length is 8 (1 + D + N)");

    // the summary: "Domain %-8s -- %5u nodes." for every domain, in order
    const std::string ended = "\nProcessing ended normally.\n";
    const std::size_t summary = output.rfind(ended);
    fuzz_require(summary != std::string::npos, "a run that succeeds says so");
    std::string rest = output.substr(summary + ended.size());
    std::set<std::string> names;
    unsigned counted = 0;
    for (unsigned k = 1; k <= domains; ++k) {
        const std::string name_record = index.substr(record * k, record);
        // (a statement may give the empty name, as in ".x": eight blanks)
        const std::string name = name_record.substr(0, name_record.find(' '));
        fuzz_require(name_record.find_first_not_of(' ', name.size()) == std::string::npos,
                     "a name record is the name filled with blanks");
        for (const char c : name) fuzz_require(!(c >= 'A' && c <= 'Z') && c != '\0', "a name is lower case text");
        fuzz_require(names.insert(name).second, "no domain is named twice");
        char expected_start[32];
        std::snprintf(expected_start, sizeof expected_start, "Domain %-8s -- ", name.c_str());
        fuzz_require(starts_with(rest, expected_start), "the summary names the domains in index order");
        const std::size_t newline = rest.find('\n');
        counted += static_cast<unsigned>(std::stoul(rest.substr(std::strlen(expected_start), newline)));
        rest = rest.substr(newline + 1);
    }
    fuzz_require(rest.empty(), "the summary has one line per domain");
    fuzz_require(counted == rows, "the summary's node counts add up to the rows");

    const std::size_t first_row = record * (1 + static_cast<std::size_t>(domains));
    for (unsigned i = 0; i < rows; ++i) {
        const std::size_t at = first_row + record * static_cast<std::size_t>(i);
        const int domain = signed_word_at(index, at + 6);
        fuzz_require(static_cast<unsigned>(static_cast<std::uint16_t>(domain)) >= 1 &&
                         static_cast<std::uint16_t>(domain) <= domains,
                     "a row names a domain of the index");
        if (i == 0) continue;
        int order = 0;
        for (std::size_t field : {0, 2, 4, 6}) {
            const int a = signed_word_at(index, at - 8 + field);
            const int b = signed_word_at(index, at + field);
            order = (a > b) - (a < b);
            if (order != 0) break;
        }
        fuzz_require(order < 0, "rows ascend by net, node, zone and domain, with no exact repeats");
    }
}

std::string first_directory;  // given back after every input, for libFuzzer's relative paths

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (first_directory.empty()) first_directory = std::filesystem::current_path().string();
    // a fresh directory for every input, in memory where the machine has it
    // (every run flushes its index), removed after the input since libFuzzer
    // may end without running exit handlers
    const std::string dir =
        make_scratch_directory("talvern-fuzz-run", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    fuzz_require(!dir.empty(), "a fresh run directory can be made");

    const auto* text = reinterpret_cast<const char*>(data);
    const std::string input(text, size);
    const std::size_t cut = input.find(separator);
    const std::size_t config_size = cut == std::string::npos ? size : cut;
    const std::size_t list_start = cut == std::string::npos ? size : cut + std::strlen(separator);
    write_bytes(dir + "/TALVERN.CFG", data, config_size);
    write_bytes(dir + "/" + node_list_name, data + list_start, size - list_start);

    std::string output;
    fuzz_require(::chdir(dir.c_str()) == 0, "the run directory is entered");
    capture_console(&output, nullptr);
    const int code = run_compiler(512);
    capture_console(nullptr, nullptr);
    fuzz_require(::chdir(first_directory.c_str()) == 0, "the run directory is left");

    const std::set<std::string> inputs{"TALVERN.CFG", node_list_name};
    std::set<std::string> outputs = inputs;
    outputs.insert(index_file_name);
    if (code == run_succeeded) {
        fuzz_require(names_in(dir) == outputs, "a run that succeeds leaves its inputs and the index only");
        std::ifstream in(dir + "/" + index_file_name, std::ios::binary);
        const std::string index((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        check_index(index, output);
    } else {
        fuzz_require(code == run_compile_failed, "a run in a scratch directory either succeeds or ends with 253");
        fuzz_require(names_in(dir) == inputs, "a failed run writes nothing");
        fuzz_require(ends_with_a_failure(output), "a failed run ends with its message");
        fuzz_require(!ends_with(output, "\nProcessing ended normally.\n"), "a failed run does not claim success");
    }
    remove_directory(dir);
    return 0;
}
