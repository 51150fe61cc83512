// Shared types and helpers: the address state that the node lists move, the
// size of the one line buffer, and the character, token and decimal helpers
// that every reader of text uses. Pure functions over caller-owned buffers;
// nothing here reads files or prints.
//
// One convention holds for the whole code base: an operation that can fail
// returns true for success and false for failure, and prints its own message
// before it fails. Callers pass a failure up unchanged; only the run driver
// turns it into an exit code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// A line is read with at most 255 characters and a terminator; the newline
// stays in the line when it fits.
constexpr std::size_t line_buffer_size = 256;

// Where the node list reader stands: the current domain number, zone, net
// and node. The DOMAIN statement sets it, the node list lines move it, and
// the node table stores it as a row.
struct address_state {
    std::int16_t domain;
    std::int16_t zone;
    std::int16_t net;
    std::int16_t node;
};

inline bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares the first `length` characters without regard to ASCII letter case;
// true when they match (both strings must hold at least `length` characters).
inline bool ascii_equal_blind(const char* a, const char* b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

// A decimal field read two ways at once: `value16` keeps the low 16 bits as
// a signed 16-bit number (the classic conversion), `value` is the number as
// written, held at +-10^15 once it grows past that.
struct decimal_reading {
    std::int16_t value16;
    std::int64_t value;
};

// Skips leading blanks and tabs, takes an optional '+' or '-', then decimal
// digits up to the first other character. No digits reads as 0.
inline decimal_reading read_decimal(const char* text)
{
    constexpr std::int64_t held_at = 1000000000000000;
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = (*text == '-');
        ++text;
    }
    std::uint16_t low = 0;
    std::int64_t whole = 0;
    for (; is_decimal_digit(*text); ++text) {
        const int digit = *text - '0';
        low = static_cast<std::uint16_t>(low * 10u + static_cast<unsigned>(digit));
        if (whole < held_at) whole = whole * 10 + digit;
    }
    if (whole > held_at) whole = held_at;
    if (negative) {
        low = static_cast<std::uint16_t>(0u - low);
        whole = -whole;
    }
    return decimal_reading{static_cast<std::int16_t>(low), whole};
}

// The classic conversion: the low 16 bits of the value, signed.
inline std::int16_t convert_decimal(const char* text) { return read_decimal(text).value16; }

// A set of delimiter characters, as a bitmap over the byte values. The
// terminator is never a delimiter.
struct delimiter_set {
    std::uint64_t bits[4] = {0, 0, 0, 0};

    constexpr explicit delimiter_set(const char* characters)
    {
        for (; *characters != '\0'; ++characters) {
            const auto c = static_cast<unsigned char>(*characters);
            bits[c >> 6] |= std::uint64_t{1} << (c & 63);
        }
    }
    constexpr bool has(char character) const
    {
        const auto c = static_cast<unsigned char>(character);
        return (bits[c >> 6] >> (c & 63)) & 1;
    }
};

// Walks one line token by token. A token is a maximal run of characters that
// are not delimiters, after skipping any delimiters before it; the delimiter
// that ends a token is overwritten with a terminator and the walk goes on
// after it. Each call may name its own delimiter set.
struct token_cursor {
    char* next;
};

// The next token, or nullptr when none remains.
inline char* next_token(token_cursor* cursor, const delimiter_set& delimiters)
{
    char* start = cursor->next;
    while (delimiters.has(*start)) ++start;
    if (*start == '\0') {
        cursor->next = start;
        return nullptr;
    }
    char* end = start + 1;
    while (*end != '\0' && !delimiters.has(*end)) ++end;
    if (*end != '\0') {
        *end = '\0';
        cursor->next = end + 1;
    } else {
        cursor->next = end;
    }
    return start;
}
