// Node table: owns the sorted rows of addresses (domain, zone, net, node),
// kept ascending by net, then node, then zone, then domain number at every
// moment. Drops exact repeats, warns when a net/node pair is stored under a
// second zone or domain, and fails when its capacity is reached. Reads no
// files; filled by the node list reader, read by the index writer.
//
// Each row is one 64-bit key whose order is the rows' order. The keys of a
// net whose rows have come as one unbroken run live in net runs
// (net_runs.h), as they came; the keys of every other net in a block store
// (block_store.h), which places them and walks them. A net's rows are all
// in one of the two, so the rows with one net and node always stand
// together, and the table's order is the two walked side by side by net.
// This file holds what the compiler means by the rows: the capacity,
// insertion with its counters, and the warnings. The warnings come from the
// power-of-two search over the rows that decides them (insert_node); that
// search is followed by rank rather than run: each probe's outcome depends
// only on where it lands against the new row's place, except on rows with
// the same net and node, which are read. Where no row beside the new row's
// place has its net and node, no probe can warn and the search is skipped;
// so too for a row that a net run takes. A rank counts the rows of both
// places: the rows of the runs below a net come before its rows.
#pragma once

#include "config/domain_registry.h"
#include "nodetable/block_store.h"
#include "nodetable/net_runs.h"
#include "talvern/shared.h"

#include <cstdint>

// The most rows a table can have: the largest value that 16 bits hold.
constexpr std::uint16_t largest_table_capacity = 65535;

// A stored row: the address that the reader stood at when it placed it.
using node_row = address_state;

struct node_table {
    std::uint16_t count = 0;     // rows stored
    std::uint16_t capacity = 0;  // even or 65535; the row that reaches it fails
    block_store rows;
    net_runs runs;
    // the rows the table holds before rows go into net runs: a small table
    // keeps all its rows in the block store, which places a few thousand
    // cheaply, and leaves the runs' bookkeeping untouched
    std::uint16_t rows_before_runs = 4096;
    bool runs_begun = false;
    bool near_in_runs = false;  // the row placed last went into the open run
    void* storage = nullptr;
};

// Obtains the storage for at most `wanted` rows (the run asks for
// largest_table_capacity; tests ask for less) and sets the capacity: an odd
// `wanted` other than 65535 counts as the even number below it, and where
// the memory cannot be had, smaller even capacities are tried (65534, then
// halving) down to 2. False, with capacity 0, when none can be had (also
// when `wanted` is below 2); prints nothing (the run driver reports it).
bool size_node_table(node_table* table, std::uint16_t wanted);

// Releases the storage; the table is empty afterwards.
void release_node_table(node_table* table);

// Stores `address` in its place unless the same four values are stored
// already. A new row counts once in `*file_unique_count` and once in the node
// count of the domain numbered address.domain. Prints a "Non-unique net/node"
// line for every probe of the search that meets the same net and node under
// another zone or domain. False, after "\nMaximum nodes (%u) exceeded.\n" and
// "Try using more memory.\n", when the new row has filled the table (it stays
// stored and counted).
inline bool insert_node(node_table* table, domain_registry* domains, const address_state& address,
                        std::uint16_t* file_unique_count);

// insert_node for every row but those that go at the end of the open run
// or into its gap, or beside the last one placed in the block store, with
// no row of their net and node beside them, into a table that they do not
// fill.
bool insert_node_by_search(node_table* table, domain_registry* domains, const address_state& address,
                           std::uint16_t* file_unique_count);

// Orders row a against row b by value: negative when a sorts before b,
// positive when after, 0 when all four values are equal. Warns through
// report_non_unique when only zone or domain differ.
int compare_entries(const domain_registry* domains, const node_row& a, const node_row& b);

// Prints "Non-unique net/node:  %-27s  %s\n" with rows a and b as
// zone:net/node@domain.
void report_non_unique(const domain_registry* domains, const node_row& a, const node_row& b);

// A row as its key: net, node, zone and domain, high to low, each with its
// sign bit flipped so that unsigned order is signed order. Built from the
// four values one by one, so that a value stored just before is read back
// as it was stored (a read of all eight bytes at once would wait for it).
inline std::uint64_t key_of_row(const node_row& row)
{
    auto part = [](std::int16_t value) {
        return static_cast<std::uint64_t>(static_cast<std::uint16_t>(value) ^ 0x8000u);
    };
    return part(row.net) << 48 | part(row.node) << 32 | part(row.zone) << 16 | part(row.domain);
}

// `key` with its node replaced by `node`.
inline std::uint64_t key_with_node(std::uint64_t key, std::int16_t node)
{
    const std::uint64_t part = static_cast<std::uint16_t>(node) ^ 0x8000u;
    return (key & ~(std::uint64_t{0xFFFF} << 32)) | part << 32;
}

// The row that a key stands for.
inline node_row row_of_key(std::uint64_t key)
{
    auto part = [key](int shift) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>((key >> shift) & 0xFFFF) ^ 0x8000u);
    };
    return node_row{part(0), part(16), part(48), part(32)};
}

// A key's four values as they follow each other in an index record: net in
// bits 0-15, node 16-31, zone 32-47, domain 48-63.
inline std::uint64_t record_of_key(std::uint64_t key)
{
    std::uint64_t x = key ^ 0x8000800080008000u;
    x = x >> 32 | x << 32;
    return (x & 0xFFFF0000FFFF0000u) >> 16 | (x & 0x0000FFFF0000FFFFu) << 16;
}

// Hands the rows' keys in table order to `each` in runs of consecutive keys
// (each(const std::uint64_t* keys, unsigned length)) until it returns false;
// false then, true after the last run. The writer reads the table this way.
template <typename Each>
bool for_each_key_run(const node_table* table, Each each)
{
    const net_runs* runs = &table->runs;
    unsigned next = table->runs_begun ? next_net_with_run(runs, 0) : net_count;
    // the runs of the nets below `net`, from the next one on
    auto runs_below = [&](unsigned net) { return walk_net_runs_below(runs, &next, net, each); };
    const bool walked = walk_keys(&table->rows, [&](const std::uint64_t* keys, unsigned length) {
        while (length > 0) {
            if (!runs_below(net_of_key(keys[0]))) return false;
            // the keys of the block store's run below the next net with a
            // run (no key of the store has that net)
            unsigned below = length;
            if (next < net_count && net_of_key(keys[length - 1]) > next) {
                below = 1;
                while (net_of_key(keys[below]) < next) ++below;
            }
            if (!each(keys, below)) return false;
            keys += below;
            length -= below;
        }
        return true;
    });
    return walked && runs_below(net_count);
}

// Hands every row to `each` in table order until `each` returns false;
// false then, true after the last row.
template <typename Each>
bool for_each_node_row(const node_table* table, Each each)
{
    return for_each_key_run(table, [&](const std::uint64_t* keys, unsigned length) {
        for (unsigned i = 0; i < length; ++i) {
            if (!each(row_of_key(keys[i]))) return false;
        }
        return true;
    });
}

// The rows that go beside the last one placed (at the open run's end or in
// its gap, or beside it in the block store, within its net), as a run that
// a caller keeps in local variables (near_run) while it reads a list: a row
// the run takes is one that insert_node would place without a search, and
// it leaves room in the table. take_near_rows begins a run;
// give_back_near_rows counts its rows (in the table, in
// `*file_unique_count` and in the domain numbered `domain`) and must come
// before the table is used any other way.
inline near_run take_near_rows(const node_table* table)
{
    const unsigned most = table->count + 1u < table->capacity ? table->capacity - table->count - 1u : 0;
    if (table->near_in_runs) return take_open_run(&table->runs, most);
    near_run run = take_near_run(&table->rows, most);
    if (table->runs_begun) {
        // the store's rows of one net may take more rows of it, never
        // another net's, which has a run or none yet
        run.bound_from = lowest_key_of_net(run.last_key);
        run.bound_to = highest_key_of_net(run.last_key);
    }
    return run;
}

inline void give_back_near_rows(node_table* table, domain_registry* domains, const near_run& run, std::int16_t domain,
                                std::uint16_t* file_unique_count)
{
    if (table->near_in_runs) {
        give_back_open_run(&table->runs, run);
    } else {
        give_back_near_run(&table->rows, run);
    }
    const unsigned stored = near_run_stored(run);
    if (stored == 0) return;
    table->count = static_cast<std::uint16_t>(table->count + stored);
    *file_unique_count = static_cast<std::uint16_t>(*file_unique_count + stored);
    if (domain_record* record = find_domain_by_number(domains, static_cast<std::uint16_t>(domain))) {
        record->node_count = static_cast<std::uint16_t>(record->node_count + stored);
    }
}

// The common row inline: it goes at the end of the open run or into its
// gap, or into the gap beside the last one placed in the block store, where
// no row beside that gap has its net and node (so no probe of the search
// can warn, and it is stored nowhere yet), and it leaves room in the table.
inline bool insert_node(node_table* table, domain_registry* domains, const address_state& address,
                        std::uint16_t* file_unique_count)
{
    block_store* rows = &table->rows;
    net_runs* runs = &table->runs;
    const std::uint64_t key = key_of_row(address);
    const bool near = table->near_in_runs ? key >= runs->from && key <= runs->to : key_goes_near(rows, key);
    if (!near || table->count + 1u >= table->capacity) {
        return insert_node_by_search(table, domains, address, file_unique_count);
    }
    if (table->near_in_runs) {
        add_to_open_run(runs, key);
    } else {
        store_key_near(rows, key);
    }
    ++table->count;
    ++*file_unique_count;
    // find_domain_by_number, without the call
    const auto number = static_cast<std::uint16_t>(address.domain);
    if (number != 0 && number <= domains->count) ++domains->records[number - 1]->node_count;
    return true;
}
