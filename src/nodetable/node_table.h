// Node table: owns the sorted rows of addresses (domain, zone, net, node),
// kept ascending by net, then node, then zone, then domain number at every
// moment. Drops exact repeats, warns when a net/node pair is stored under a
// second zone or domain, and fails when its capacity is reached. Reads no
// files; filled by the node list reader, read by the index writer.
#pragma once

#include "config/domain_registry.h"
#include "talvern/shared.h"

#include <cstdint>

// Four parallel columns of 16-bit values, row i being the values at index i.
// Rows 0 to count - 1 are in use; the staging slot at index count takes a new
// address before its place is searched for, so count < capacity always.
struct node_table {
    std::int16_t* domain = nullptr;
    std::int16_t* zone = nullptr;
    std::int16_t* net = nullptr;
    std::int16_t* node = nullptr;
    std::uint16_t count = 0;
    std::uint16_t capacity = 0;
    void* storage = nullptr;
};

// Obtains the columns' storage for at most `wanted` rows (the run asks for
// largest_table_capacity; tests ask for less) and sets the capacity. False
// when no storage can be had; prints nothing (the run driver reports it).
bool size_node_table(node_table* table, std::uint16_t wanted);

// Releases the storage; the table is empty afterwards.
void release_node_table(node_table* table);

// Stores `address` in its place unless the same four values are stored
// already. A new row counts once in `*file_unique_count` and once in the node
// count of the domain numbered address.domain. Prints a "Non-unique net/node"
// line for every probe that meets the same net and node under another zone or
// domain. False, after "\nMaximum nodes (%u) exceeded.\n" and "Try using more
// memory.\n", when the new row has filled the table (it stays stored and
// counted).
bool insert_node(node_table* table, domain_registry* domains, const address_state& address,
                 std::uint16_t* file_unique_count);

// Orders row a against row b: negative when a sorts before b, positive when
// after, 0 when all four values are equal. A row at or past count sorts after
// everything. Warns through report_non_unique when only zone or domain differ.
int compare_entries(const node_table* table, const domain_registry* domains, unsigned a, unsigned b);

// Prints "Non-unique net/node:  %-27s  %s\n" with rows a and b as
// zone:net/node@domain.
void report_non_unique(const node_table* table, const domain_registry* domains, unsigned a, unsigned b);
