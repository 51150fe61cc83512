// Node table: owns the sorted rows of addresses (domain, zone, net, node),
// kept ascending by net, then node, then zone, then domain number at every
// moment. Drops exact repeats, warns when a net/node pair is stored under a
// second zone or domain, and fails when its capacity is reached. Reads no
// files; filled by the node list reader, read by the index writer.
//
// Each row is one 64-bit key whose order is the rows' order; the keys live
// in a block store (block_store.h), which places them and walks them. This
// file holds what the compiler means by the rows: the capacity, insertion
// with its counters, and the warnings. The warnings come from the
// power-of-two search over the rows that decides them (insert_node); that
// search is followed by rank rather than run: each probe's outcome depends
// only on where it lands against the new row's place, except on rows with
// the same net and node, which are read. Where no row beside the new row's
// place has its net and node, no probe can warn and the search is skipped.
//
// Tried and removed: net runs, each net's rows kept apart as they came, one
// run per net, with only the nets whose rows met another zone's or domain's
// in the block store. For about 800 lines they saved a realistic list of
// 65,534 rows (zones whose nets interleave) 3.8 % of its instructions and
// 4-5 % of its time, the sorted shape and the real lists nothing (2-3 % more
// instructions for the 1997 and 2014 lists): less than such a structure was
// to earn. The figures are in the README's benchmark section.
#pragma once

#include "config/domain_registry.h"
#include "nodetable/block_store.h"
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

// insert_node for every row but those that go beside the last one placed,
// with no row of their net and node beside them, into a table that they do
// not fill.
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
    return walk_keys(&table->rows, each);
}

// Hands every row to `each` in table order until `each` returns false;
// false then, true after the last row.
template <typename Each>
bool for_each_node_row(const node_table* table, Each each)
{
    return walk_keys(&table->rows, [&](const std::uint64_t* keys, unsigned length) {
        for (unsigned i = 0; i < length; ++i) {
            if (!each(row_of_key(keys[i]))) return false;
        }
        return true;
    });
}

// Counts `rows` new rows: in the table, in `*file_unique_count` and in the
// node count of the domain numbered `domain`, where there is one (as
// find_domain_by_number finds it, without the call). Every new row is
// counted here; the capacity is its caller's to test.
inline void count_new_rows(node_table* table, domain_registry* domains, std::int16_t domain, unsigned rows,
                           std::uint16_t* file_unique_count)
{
    table->count = static_cast<std::uint16_t>(table->count + rows);
    *file_unique_count = static_cast<std::uint16_t>(*file_unique_count + rows);
    const auto number = static_cast<std::uint16_t>(domain);
    if (number != 0 && number <= domains->count) {
        domain_record* record = domains->records[number - 1];
        record->node_count = static_cast<std::uint16_t>(record->node_count + rows);
    }
}

// The rows that go beside the last one placed, as a run that a caller
// keeps in local variables (near_run) while it reads a list: a row the run
// takes is one that insert_node would place without a search, and it
// leaves room in the table. take_near_rows begins a run; give_back_near_rows
// counts its rows (in the table, in `*file_unique_count` and in the domain
// numbered `domain`) and must come before the table is used any other way.
inline near_run take_near_rows(const node_table* table)
{
    const unsigned most = table->count + 1u < table->capacity ? table->capacity - table->count - 1u : 0;
    return take_near_run(&table->rows, most);
}

inline void give_back_near_rows(node_table* table, domain_registry* domains, const near_run& run, std::int16_t domain,
                                std::uint16_t* file_unique_count)
{
    give_back_near_run(&table->rows, run);
    const unsigned stored = near_run_stored(run);
    if (stored != 0) count_new_rows(table, domains, domain, stored, file_unique_count);
}

// The common row inline: it goes into the gap beside the last one placed,
// no row beside that gap has its net and node (so no probe of the search
// can warn, and it is stored nowhere yet), and it leaves room in the table.
inline bool insert_node(node_table* table, domain_registry* domains, const address_state& address,
                        std::uint16_t* file_unique_count)
{
    block_store* rows = &table->rows;
    const std::uint64_t key = key_of_row(address);
    if (!key_goes_near(rows, key) || table->count + 1u >= table->capacity) {
        return insert_node_by_search(table, domains, address, file_unique_count);
    }
    store_key_near(rows, key);
    count_new_rows(table, domains, address.domain, 1, file_unique_count);
    return true;
}
