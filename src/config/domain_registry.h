// Domain registry: owns one record per distinct domain name, numbers the
// domains 1, 2, 3, ... in the order they are first named, and counts the
// node table rows that each contributes. Reads no files; filled by the
// DOMAIN statement handler, read by the node table, the index writer and
// the run driver.
#pragma once

#include "talvern/shared.h"

#include <cstddef>
#include <cstdint>

constexpr std::size_t domain_name_size = longest_domain_name + 1; // the name and a terminator

// The most domains one run can register: the index file counts them in 16 bits.
constexpr std::uint16_t most_domains = 65535;

struct domain_record {
    std::uint16_t number;          // 1 for the first domain created
    std::uint16_t node_count;      // rows added while this domain was current
    char name[domain_name_size];   // already cut and lower-cased
};

// The records in creation order: records[k - 1] is domain number k, so the
// domain count is also the last number given. A name finds its record
// through an open-addressing hash of the names, whose slots hold domain
// numbers (0 marks a free slot).
struct domain_registry {
    domain_record** records = nullptr;
    std::uint16_t count = 0;
    std::size_t room = 0;
    std::uint16_t* slots = nullptr;
    std::size_t slot_count = 0;  // a power of two, at least twice count
};

// The record named exactly `name`, created at the end of the registry with
// the next number and a node count of 0 if there is none. Prints
// "\nOut of memory.\n" and returns nullptr when a record cannot be had.
domain_record* find_or_add_domain(domain_registry* registry, const char* name);

// The record with this number, or nullptr.
domain_record* find_domain_by_number(const domain_registry* registry, std::uint16_t number);

// Releases every record; the registry is empty afterwards.
void release_domains(domain_registry* registry);
