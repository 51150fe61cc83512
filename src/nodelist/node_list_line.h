// Node list line: what one line of a node list says, read without the
// table: a Zone, Region or Host line moves the address to a net's own row,
// any other entry to a node of the current net. Touches no table, reads no
// file and prints nothing, so that every reader of the lists (talvern's
// node list reader, talvern-query --details) reads a line exactly alike.
// Built into its callers: the node list reader's loop makes no call for a
// line but the table's. The parts stand in an unnamed namespace, private to
// each file that includes them: so built, the reader's loop takes 4 fewer
// instructions a line (about 3 % of a compile's) than with the same code
// of external linkage.
#pragma once

#include "talvern/shared.h"

#include <cstddef>
#include <cstdint>

// What one node list line makes.
enum class node_line_outcome {
    skipped,  // a blank line or a ';' comment: no row, the address stays
    row,      // the address has moved to the line's entry, which is its row
    refused,  // a keyword without a number, or a number outside 1 to 32767
};

namespace {

// What a byte of a line is to the parser: a field delimiter (a comma, a
// blank or the newline; a tab is not one, so "Zone\t2" is one word), or the
// end of the line's text (its terminator, and any nul byte before it).
constexpr unsigned char delimiter = 1;
constexpr unsigned char ends_word = 2;

struct byte_classes {
    unsigned char of[256] = {};
    constexpr byte_classes()
    {
        of[static_cast<unsigned char>(',')] = delimiter | ends_word;
        of[static_cast<unsigned char>(' ')] = delimiter | ends_word;
        of[static_cast<unsigned char>('\n')] = delimiter | ends_word;
        of[0] = ends_word;
    }
};
constexpr byte_classes classes;

enum class entry_kind { zone, region, host, node };

// The four bytes at `at`, each with the bit that tells ASCII capitals from
// small letters set: a letter compared this way matches in either case, and
// only a letter matches a letter.
inline std::uint32_t folded4(const unsigned char* at)
{
    return (std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
            std::uint32_t{at[3]} << 24) |
           0x20202020u;
}

constexpr std::uint32_t word4(const char (&text)[5])
{
    return std::uint32_t(static_cast<unsigned char>(text[0])) |
           std::uint32_t(static_cast<unsigned char>(text[1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(text[2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(text[3])) << 24;
}

// The keyword of `length` bytes at `word`, compared whole with Zone, Region
// and Host without regard to ASCII letter case.
entry_kind kind_of_keyword(const unsigned char* word, std::size_t length)
{
    if (length == 4) {
        const std::uint32_t w = folded4(word);
        if (w == word4("zone")) return entry_kind::zone;
        if (w == word4("host")) return entry_kind::host;
    } else if (length == 6 && folded4(word) == word4("regi") && (word[4] | 0x20) == 'o' && (word[5] | 0x20) == 'n') {
        return entry_kind::region;
    }
    return entry_kind::node;
}

// Is `byte` the ASCII letter `small`, in either case?
constexpr bool is_letter(unsigned char byte, char small) { return (byte | 0x20) == small; }

// The common line: an empty keyword or Pvt, Hub, Down or Hold (all of them
// nodes), a comma, and a node number that does not begin with 0, which
// interpret_line's general reading takes the same way. `row` with the
// number in `*node`, `refused` for a number out of range, `skipped` for a
// line that is not of this kind (it is then read the general way). Reads
// no byte past a line's terminator.
[[gnu::always_inline]] inline node_line_outcome read_common_line(const unsigned char* c, std::int16_t* node)
{
    if (c[0] == ',') {
        ++c;
    } else if ((is_letter(c[0], 'p') && is_letter(c[1], 'v') && is_letter(c[2], 't') && c[3] == ',') ||
               (is_letter(c[0], 'h') && is_letter(c[1], 'u') && is_letter(c[2], 'b') && c[3] == ',')) {
        c += 4;
    } else if (((is_letter(c[0], 'd') && is_letter(c[1], 'o') && is_letter(c[2], 'w') && is_letter(c[3], 'n')) ||
                (is_letter(c[0], 'h') && is_letter(c[1], 'o') && is_letter(c[2], 'l') && is_letter(c[3], 'd'))) &&
               c[4] == ',') {
        c += 5;
    } else {
        return node_line_outcome::skipped;
    }
    if (static_cast<unsigned>(c[0] - '1') >= 9) return node_line_outcome::skipped;
    unsigned value = c[0] - '0';
    ++c;
    for (unsigned digit; (digit = static_cast<unsigned>(*c - '0')) < 10; ++c) {
        if (value >= 10000) return node_line_outcome::refused;  // 100000 or more
        value = value * 10 + digit;
    }
    if (value > 32767) return node_line_outcome::refused;
    *node = static_cast<std::int16_t>(value);
    return node_line_outcome::row;
}

// interpret_node_list_line's work.
[[gnu::always_inline]] inline node_line_outcome interpret_line(const char* line, address_state* moved)
{
    const auto* c = reinterpret_cast<const unsigned char*>(line);
    const node_line_outcome common = read_common_line(c, &moved->node);
    if (common != node_line_outcome::skipped) return common;
    while (classes.of[*c] & delimiter) ++c;
    if (*c == '\0' || *c == ';') return node_line_outcome::skipped;

    entry_kind kind = entry_kind::node;
    if (!is_decimal_digit(static_cast<char>(*c))) {
        const unsigned char* word = c;
        while (!(classes.of[*c] & ends_word)) ++c;
        kind = kind_of_keyword(word, static_cast<std::size_t>(c - word));
        while (classes.of[*c] & delimiter) ++c;
        if (*c == '\0') return node_line_outcome::refused;
    }

    // the number field, read as the decimal conversion reads it: tabs, a
    // sign, digits; only a number that is a valid net or node as written
    // counts, so that a larger one cannot wrap round onto another system's
    while (*c == '\t') ++c;
    if (*c == '-') return node_line_outcome::refused;  // no negative number is valid
    if (*c == '+') ++c;
    while (*c == '0') ++c;
    unsigned value = 0;
    for (int digits = 0; is_decimal_digit(static_cast<char>(*c)); ++c) {
        if (++digits > 5) return node_line_outcome::refused;  // 100000 or more
        value = value * 10 + (*c - '0');
    }
    if (value < 1 || value > 32767) return node_line_outcome::refused;
    const auto number = static_cast<std::int16_t>(value);

    address_state& address = *moved;
    switch (kind) {
    case entry_kind::zone:
        address.zone = number;
        address.net = number;
        address.node = 0;
        break;
    case entry_kind::region:
    case entry_kind::host:
        address.net = number;
        address.node = 0;
        break;
    case entry_kind::node:
        address.node = number;
        break;
    }
    return node_line_outcome::row;
}

}  // namespace

// Reads one node list line, as read into the line buffer or handed out by
// the file (its newline included or not; it is not changed), and moves
// `*moved` as the line says: a Zone line to zone:zone/0, a Region or Host
// line to zone:net/0, any other entry to zone:net/node. The fields are
// separated by commas, blanks and the newline, never by a tab; only the
// first two are read.
[[gnu::always_inline]] inline node_line_outcome interpret_node_list_line(const char* line, address_state* moved)
{
    return interpret_line(line, moved);
}

// The common line alone (read_common_line above): `row` with its node
// number in `*node`, `skipped` for any other line, which
// interpret_node_list_line then reads. For the reader's loop, which moves
// only the node for such a line.
[[gnu::always_inline]] inline node_line_outcome read_common_node_line(const unsigned char* c, std::int16_t* node)
{
    return read_common_line(c, node);
}
