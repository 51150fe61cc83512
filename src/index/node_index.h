// Node index writer: writes TALVERN.NOD, the binary image of the node table
// with the domain names that its rows refer to. Reads the domain registry
// and the node table; writes through an output file that the run driver
// opens and puts in place.
//
// The file is a sequence of 8-byte records; every 16-bit value is stored
// little-endian (low byte first).
//
//   offset        record          content
//   0             header          u16 2, u16 0, u16 N (node rows), u16 D (domains)
//   8 * k         name, k = 1..D  the name of domain number k: at most 8 bytes,
//                                 lower case, filled to 8 bytes with blanks
//                                 (0x20), no terminator
//   8 * (D + i)   row, i = 1..N   s16 net, s16 node, s16 zone, s16 domain number,
//                                 ascending by net, node, zone, domain number
//
// The file is exactly 8 * (1 + D + N) bytes long. It is written in blocks of
// 8192 records (64 KiB, so that a full table takes eight writes); only the
// last write is shorter, and it is never empty.
#pragma once

#include "config/domain_registry.h"
#include "nodetable/node_table.h"
#include "platform/output_file.h"

#include <cstddef>

constexpr std::size_t index_record_size = 8;
constexpr std::size_t index_block_records = 8192;

// Writes the header, the name records in registry order and the rows in
// table order. False after "\nError writing output data file.\n" when a write
// falls short.
bool write_node_index(output_file* file, const domain_registry* domains, const node_table* table);
