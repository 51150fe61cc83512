// Node list reader: the file loop and the line parser. Uses only the first
// two fields of a line; everything after the number is never looked at.
#include "nodelist/node_list_reader.h"

#include "platform/console.h"
#include "platform/dos_text_file.h"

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

// interpret_node_list_line, built into each of its callers here so that
// the loop over a file's lines makes no call for a line but the table's.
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

[[gnu::always_inline]] inline bool parse_line(compile_state* state, const char* line, std::uint16_t* file_unique_count)
{
    switch (interpret_line(line, &state->address)) {
    case node_line_outcome::skipped:
        return true;
    case node_line_outcome::refused:
        return false;
    case node_line_outcome::row:
        break;
    }
    return insert_node(&state->table, &state->domains, state->address, file_unique_count);
}

} // namespace

node_line_outcome interpret_node_list_line(const char* line, address_state* moved)
{
    return interpret_line(line, moved);
}

bool parse_node_list_line(compile_state* state, const char* line, std::uint16_t* file_unique_count)
{
    return parse_line(state, line, file_unique_count);
}

bool open_node_list(text_file* file, const domain_record* domain, const char* name)
{
    if (open_text_file(file, name)) return true;
    return fail_with("\nDomain %s: invalid node list name %s\n", domain->name, name);
}

bool read_node_list(compile_state* state, const domain_record* domain, const char* name)
{
    text_file file;
    return open_node_list(&file, domain, name) && read_opened_node_list(state, domain, name, &file);
}

bool read_opened_node_list(compile_state* state, const domain_record* domain, const char* name, text_file* opened)
{
    text_file& file = *opened;
    say("\nProcessing domain:  %-8s    Node list:  %s\n", domain->name, name);
    std::uint16_t file_unique_count = 0;
    node_table* table = &state->table;
    domain_registry* domains = &state->domains;
    // The common line and the common row stay in local variables: the
    // file's reading state, the address and the run of rows beside the last
    // one placed. Each is given back before anything else uses it.
    text_cursor text = take_text_cursor(&file);
    near_run near = take_near_rows(table);
    address_state address = state->address;
    std::uint64_t key = key_of_row(address);  // the address's key
    auto give_back = [&] {
        give_back_near_rows(table, domains, near, address.domain, &file_unique_count);
        state->address = address;
    };
    auto take = [&] {
        near = take_near_rows(table);
        address = state->address;
        key = key_of_row(address);
    };
    auto report_error = [&] {
        const address_state& at = state->address;
        return fail_with("\nError in nodelist following %d:%d/%d@%s\n", at.zone, at.net, at.node, domain->name);
    };
    for (;;) {
        text_line line;
        if (!next_line_in_cursor(&text, &line)) {
            // every other line: read, interpreted and placed the general way
            give_back_text_cursor(&file, text);
            give_back();
            text_line other;
            if (!next_text_line(&file, &other)) break;
            if (!parse_line(state, other.text, &file_unique_count)) return report_error();
            take();
            text = take_text_cursor(&file);
            continue;
        }
        // the common line moves only the node, which goes into the key in
        // place; any other line may move the whole address
        node_line_outcome outcome = read_common_line(reinterpret_cast<const unsigned char*>(line.text), &address.node);
        if (outcome == node_line_outcome::row) {
            key = key_with_node(key, address.node);
        } else {
            if (outcome == node_line_outcome::skipped) outcome = interpret_line(line.text, &address);
            if (outcome == node_line_outcome::skipped) continue;
            if (outcome == node_line_outcome::refused) {
                give_back();
                return report_error();
            }
            key = key_of_row(address);
        }
        if (near_run_takes(near, key)) {
            store_in_near_run(&near, key);
            continue;
        }
        if (store_moving_gap_in_near_run(&near, key)) continue;
        give_back();
        if (!insert_node_by_search(table, domains, address, &file_unique_count)) return report_error();
        take();
    }
    // a line is read until the end of the text or a failed read is met;
    // after the last line only that is left to report
    if (file.failed) return fail_with("\nError reading node list %s\n", name);
    close_text_file(&file);
    say("\n%s contained %u unique nodes.\n", name, static_cast<unsigned>(file_unique_count));
    return true;
}
