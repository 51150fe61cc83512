// Fuzz target: the node list line parser feeding a node table. The first
// byte picks the table's capacity (2 to 1022); the rest is cut into lines as
// the reader delivers them. A line that begins with '@' is not parsed: it
// switches between two domains, as a second DOMAIN statement would. After
// every line the table is strictly in order, free of exact repeats, holds
// exactly the addresses that were stored, and its counters agree with it.
#include "config/compile_state.h"
#include "fuzz_checks.h"
#include "nodelist/node_list_reader.h"
#include "platform/console.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <tuple>

namespace {

using address_key = std::tuple<int, int, int, int>;  // net, node, zone, domain: the table's order

address_key key_of(const address_state& a) { return {a.net, a.node, a.zone, a.domain}; }

bool same_address(const address_state& a, const address_state& b) { return key_of(a) == key_of(b); }

std::string lines[4096];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const auto capacity = static_cast<std::uint16_t>(2 + 4 * data[0]);
    std::size_t line_count = 0;
    split_lines(data + 1, size - 1, lines, &line_count, sizeof lines / sizeof lines[0]);

    std::string messages;
    capture_console(&messages, nullptr);
    compile_state state;
    fuzz_require(size_node_table(&state.table, capacity), "the table gets its storage");
    fuzz_require(state.table.capacity == capacity, "the table gets the capacity asked for");
    const std::int16_t alpha = static_cast<std::int16_t>(find_or_add_domain(&state.domains, "alpha")->number);
    const std::int16_t beta = static_cast<std::int16_t>(find_or_add_domain(&state.domains, "beta")->number);
    state.address = address_state{alpha, 1, 1, 0};

    std::set<address_key> stored;
    unsigned counted = 0;  // the sum of the per-list unique counts
    std::uint16_t list_count = 0;
    bool filled = false;
    for (std::size_t i = 0; i < line_count && !filled; ++i) {
        if (!lines[i].empty() && lines[i][0] == '@') {
            counted += list_count;
            list_count = 0;
            state.address.domain = state.address.domain == alpha ? beta : alpha;
            continue;
        }
        // the driver's way: the line in the one shared buffer
        std::memcpy(state.line_buffer, lines[i].data(), lines[i].size());
        state.line_buffer[lines[i].size()] = '\0';
        const address_state before = state.address;
        const unsigned rows_before = state.table.count;
        const std::size_t messages_before = messages.size();
        const bool parsed = parse_node_list_line(&state, state.line_buffer, &list_count);
        const bool grew = state.table.count != rows_before;
        fuzz_require(state.table.count <= rows_before + 1, "one line adds at most one row");
        if (parsed) {
            if (grew || !same_address(before, state.address)) stored.insert(key_of(state.address));
        } else if (grew) {
            // the insertion that fills the table fails, and its row stays
            filled = true;
            stored.insert(key_of(state.address));
            // (after any "Non-unique" lines of the same insertion)
            const std::string full =
                "\nMaximum nodes (" + std::to_string(capacity) + ") exceeded.\nTry using more memory.\n";
            fuzz_require(messages.size() >= messages_before + full.size() &&
                             messages.compare(messages.size() - full.size(), full.size(), full) == 0,
                         "a full table says so");
        } else {
            fuzz_require(same_address(before, state.address), "a refused line leaves the address alone");
            fuzz_require(messages.size() == messages_before, "a refused line prints nothing itself");
            break;
        }
        fuzz_require(state.address.node >= 0 && state.address.net >= 1 && state.address.zone >= 1,
                     "the address holds numbers of 1 to 32767 (node 0 for a zone, region or host)");
    }
    counted += list_count;

    check_table(&state.table, &state.domains, filled);
    fuzz_require(counted == state.table.count, "the unique counts add up to the rows");
    fuzz_require(stored.size() == state.table.count, "the table holds as many rows as were stored");
    auto next = stored.begin();
    for_each_node_row(&state.table, [&](const node_row& row) {
        fuzz_require(next != stored.end(), "the table holds no row that was not stored");
        const address_key have{row.net, row.node, row.zone, row.domain};
        fuzz_require(have == *next++, "the table holds exactly the addresses that were stored");
        return true;
    });
    fuzz_require(next == stored.end(), "the table walks through every stored row");
    capture_console(nullptr, nullptr);
    release_node_table(&state.table);
    release_domains(&state.domains);
    return 0;
}
