// Fuzz checks: the property checks behind fuzz_checks.h.
#include "fuzz_checks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Reports the broken property on standard error and ends the process with abort, which libFuzzer
// treats as a crash, so the input that broke it is kept. Nothing after a failed check runs, so
// later checks may rely on earlier ones.
void fuzz_failure(const char* what)
{
    std::fprintf(stderr, "\nfuzz property broken: %s\n", what);
    std::abort();
}

// Walks the table once, comparing each row with the one before it and tallying rows per domain,
// then holds both totals against the stored counts. The caller says through `filled` whether a
// full table is expected: with a capacity of 64, 63 rows pass only when it is false and 64 only
// when it is true.
void check_table(const node_table* table, const domain_registry* domains, bool filled)
{
    fuzz_require(filled ? table->count == table->capacity : table->count < table->capacity,
                 "the row count stays below the capacity until the table fills");
    // Domain numbers start at 1, so entry 0 stays unused.
    std::vector<unsigned> rows_of(static_cast<std::size_t>(domains->count) + 1, 0);
    node_row previous{};
    unsigned seen = 0;
    for_each_node_row(table, [&](const node_row& row) {
        const auto number = static_cast<std::uint16_t>(row.domain);
        fuzz_require(number >= 1 && number <= domains->count, "every row names a registered domain");
        ++rows_of[number];
        if (seen++ > 0) {
            const int a[4] = {previous.net, previous.node, previous.zone, previous.domain};
            const int b[4] = {row.net, row.node, row.zone, row.domain};
            int order = 0;
            // The first key that differs decides: net 5 node 1 before net 5 node 2 gives 0, then
            // -1, and the loop stops.
            for (int k = 0; k < 4 && order == 0; ++k) order = (a[k] > b[k]) - (a[k] < b[k]);
            fuzz_require(order != 0, "no row is an exact repeat of the one before");
            fuzz_require(order < 0, "rows ascend by net, node, zone and domain number");
        }
        previous = row;
        return true;
    });
    fuzz_require(seen == table->count, "the table walks through exactly its counted rows");
    for (std::uint16_t k = 1; k <= domains->count; ++k) {
        fuzz_require(domains->records[k - 1]->node_count == rows_of[k], "a domain's node count is its rows");
    }
}

void check_domains(const domain_registry* domains)
{
    std::set<std::string> seen;
    for (std::uint16_t k = 1; k <= domains->count; ++k) {
        const domain_record* record = domains->records[k - 1];
        fuzz_require(record->number == k, "domains are numbered in creation order");
        const std::size_t length = std::strlen(record->name);
        fuzz_require(length <= 8, "a domain name has at most 8 characters");
        for (std::size_t i = 0; i < length; ++i) {
            const char c = record->name[i];
            fuzz_require(!(c >= 'A' && c <= 'Z'), "a domain name is lower case");
            fuzz_require(std::strchr(". \t,", c) == nullptr, "a domain name holds no dot or delimiter");
        }
        fuzz_require(seen.insert(record->name).second, "no domain name is registered twice");
        fuzz_require(find_domain_by_number(domains, k) == record, "a number finds its record");
        // The lookup would add a missing name, hence the cast; a record made that way would differ
        // from this one and fail the check.
        fuzz_require(find_or_add_domain(const_cast<domain_registry*>(domains), record->name) == record,
                     "a name finds its record");
    }
}

// Each line keeps its line feed and holds at most 255 bytes, so 600 bytes without one become 255,
// 255 and 90. Input beyond `most` lines is dropped.
void split_lines(const std::uint8_t* data, std::size_t size, std::string* lines, std::size_t* count,
                 std::size_t most)
{
    *count = 0;
    std::size_t at = 0;
    while (at < size && *count < most) {
        std::string& line = lines[(*count)++];
        line.clear();
        while (at < size && line.size() < 255) {
            const char c = static_cast<char>(data[at++]);
            line += c;
            if (c == '\n') break;
        }
    }
}

std::string make_scratch_directory(const char* prefix, const std::string& parent)
{
    const std::filesystem::path place =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string pattern = (place / prefix).string() + "-XXXXXX";
    // mkdtemp writes the name it chose over the X's in place; an empty string tells the caller
    // that it failed.
    if (::mkdtemp(pattern.data()) == nullptr) return std::string();
    return pattern;
}

void remove_directory(const std::string& path)
{
    // With an error code the removal reports failure without throwing, and a leftover directory
    // does not end the run.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}
