// The straightforward node table, kept for the tests alone: four plain
// columns, the power-of-two search probing the rows themselves, and a move
// of every row above the insertion point. The program's table must print,
// count and order exactly as this one does.
#pragma once

#include "config/domain_registry.h"
#include "talvern/shared.h"

#include <cstdint>
#include <vector>

struct reference_table {
    std::vector<std::int16_t> domain, zone, net, node;
    std::uint16_t count = 0;
    std::uint16_t capacity = 0;
    explicit reference_table(std::uint16_t rows);
};

// As insert_node: the same warnings, counters and capacity failure.
bool reference_insert(reference_table* table, domain_registry* domains, const address_state& address,
                      std::uint16_t* file_unique_count);
