// Shared types and helpers: the version, the address state that the node
// lists move and the order of its rows, the way a domain is named, the way
// an address is written, the size of the one line buffer, and the
// character, token and decimal helpers that every reader of text uses. All
// four programs, talvern, talvern-query, talvern-update and talvern-export,
// take these facts from here. Pure functions over caller-owned buffers; nothing here
// reads files or prints.
//
// How an operation fails, in the whole code base. It returns false (true
// is success, wherever a bool is returned), and its failure is said
// exactly once, through the one console of the four programs
// (platform/console.h), by the first piece that knows the words of the
// program it runs in:
// - A step of a program (talvern's DOMAIN statement, node list reader,
//   node table, index writer and strict checks; talvern-update's work on a
//   series, its diffs and its archives; talvern-query's look-ups;
//   talvern-export's writers) says its own failure (fail_with, complain)
//   and returns false. Its caller passes the false up and says nothing
//   more.
// - A piece that the programs share and that they word or weigh
//   differently (the platform's calls into the system, the list text, the
//   DOMAIN and node list line rules, the index reader, the walk over the
//   lists, the Internet flags, an address typed on the command line), and a
//   rule that is a pure function over bytes already read (talvern-update's
//   series rules, an archive's members judged), says nothing: it returns
//   false with the reason beside it, for the step that called it to say. The reason is the system's errno value where a call
//   into the system failed (in errno, or in an `error` out-parameter where
//   a later call, a close, would overwrite errno first), and otherwise a
//   short text in a std::string out-parameter. (talvern-export refuses
//   what talvern-query only notes, a list that cannot be read now; and
//   talvern's report words a file it cannot open as the original did.)
// - An exit code is no failure of an operation but a program's outcome:
//   only each program's top (talvern_main and run_compiler, run_query,
//   run_update, run_export) makes one, from what its steps returned
//   (talvern-update's from the console's count of failures, since a
//   refusal ends no run), and returns it for main to end with.
// The forms that the programs share are written once: a stranger's text
// shown safely (platform/shown_text.h), a usage error and its pointer to
// --help (platform/console.h), the words of a wait for a lock
// (platform/directory_lock.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The version that talvern's banner and every program's --version give.
constexpr const char* talvern_version = "1.3z";

// The configuration file that every program reads its DOMAIN statements from.
constexpr const char* config_file_name = "TALVERN.CFG";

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

// -1, 0 or 1 as a is below, equal to or above b.
constexpr int compare_values(std::int16_t a, std::int16_t b) { return (a > b) - (a < b); }

// The order of the rows, in the node table and in the index file: by net,
// then node, then zone, then domain number, each compared as a signed 16-bit
// value (so a domain number above 32767 sorts before domain 1). Negative
// when a sorts before b, positive when after, 0 when all four are equal. For
// any record with the four fields net, node, zone and domain.
template <typename Row>
constexpr int compare_row_order(const Row& a, const Row& b)
{
    int r = compare_values(a.net, b.net);
    if (r == 0) r = compare_values(a.node, b.node);
    if (r == 0) r = compare_values(a.zone, b.zone);
    if (r == 0) r = compare_values(a.domain, b.domain);
    return r;
}

// An address as people read it, zone:net/node@domain ("%d:%d/%d@%s"), into
// `text` (cut to fit `size`, always terminated).
inline void format_address(char* text, std::size_t size, int zone, int net, int node, const char* domain)
{
    std::snprintf(text, size, "%d:%d/%d@%s", zone, net, node, domain);
}

// A domain is named by its name as written up to its first '.'
// ("fidonet.org" names fidonet), cut to longest_domain_name characters, in
// lower case; wherever a name is matched, letter case is ignored.
constexpr std::size_t longest_domain_name = 8;

// The length of `name` up to its first '.' or its end.
inline std::size_t domain_name_length(const char* name) { return std::strcspn(name, "."); }

// How many characters of `name` name its domain: those before its first
// '.', at most longest_domain_name.
inline std::size_t kept_domain_name_length(const char* name)
{
    const std::size_t length = domain_name_length(name);
    return length < longest_domain_name ? length : longest_domain_name;
}

inline bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Makes `name` in place the name of the domain that it names: cut at its
// first '.', then to longest_domain_name characters, and lower-cased.
inline void keep_domain_name(char* name)
{
    name[kept_domain_name_length(name)] = '\0';
    for (char* c = name; *c != '\0'; ++c) *c = ascii_lower(*c);
}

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
