// Index format: the layout of TALVERN.NOD, which the node index writer
// (node_index.h) writes and the node index reader (node_index_reader.h)
// reads back and checks. Constants and the row record only; no code.
//
// The file is TALVERN.NOD (index_file_name), a sequence of 8-byte records
// (index_record_size); every 16-bit value is stored little-endian (low byte
// first).
//
//   offset        record          content
//   0             header          u16 2 (index_format_word), u16 0 (index_reserved_word),
//                                 u16 N (node rows), u16 D (domains)
//   8 * k         name, k = 1..D  the name of domain number k: at most 8 bytes,
//                                 lower case, filled to 8 bytes with blanks
//                                 (0x20), no terminator
//   8 * (D + i)   row, i = 1..N   s16 net, s16 node, s16 zone, s16 domain number
//                                 (index_row), ascending by net, node, zone,
//                                 domain number (compare_row_order in shared.h)
//
// The file is exactly 8 * (1 + D + N) bytes long. It is written in blocks of
// 8192 records (64 KiB, so that a full table takes eight writes); only the
// last write is shorter, and it is never empty.
#pragma once

#include <cstddef>
#include <cstdint>

// The index's name, in the directory where talvern runs.
constexpr const char* index_file_name = "TALVERN.NOD";

constexpr std::size_t index_record_size = 8;
constexpr std::size_t index_block_records = 8192;

// The two fixed words that open every index.
constexpr std::uint16_t index_format_word = 2;
constexpr std::uint16_t index_reserved_word = 0;

// One row as stored, its four words in file order.
struct index_row {
    std::int16_t net;
    std::int16_t node;
    std::int16_t zone;
    std::int16_t domain;  // 1 for the first name record
    friend bool operator==(const index_row&, const index_row&) = default;
};

// The longest file that can be an index: a header, 65535 names and 65535 rows.
constexpr std::size_t largest_index_size = index_record_size * (1 + 65535 + 65535);
