// Node list reader: the file loop and the line parser. Uses only the first
// two fields of a line; everything after the number is never looked at.
#include "nodelist/node_list_reader.h"

#include "platform/console.h"
#include "platform/dos_text_file.h"

#include <cstring>

namespace {

// A tab is not a field separator here: "Zone\t2" is one word.
constexpr delimiter_set field_delimiters{",\n "};

enum class entry_kind { zone, region, host, node };

entry_kind kind_of_keyword(char* word)
{
    for (char* c = word; *c != '\0'; ++c) *c = ascii_upper(*c);
    if (std::strcmp(word, "ZONE") == 0) return entry_kind::zone;
    if (std::strcmp(word, "REGION") == 0) return entry_kind::region;
    if (std::strcmp(word, "HOST") == 0) return entry_kind::host;
    return entry_kind::node;
}

} // namespace

node_line_outcome interpret_node_list_line(char* line, address_state* moved)
{
    token_cursor cursor{line};
    char* first = next_token(&cursor, field_delimiters);
    if (first == nullptr || first[0] == ';') return node_line_outcome::skipped;

    entry_kind kind = entry_kind::node;
    const char* number = first;
    if (!is_decimal_digit(first[0])) {
        kind = kind_of_keyword(first);
        number = next_token(&cursor, field_delimiters);
        if (number == nullptr) return node_line_outcome::refused;
    }

    // only a number that is a valid net or node as written counts: a larger
    // one must not wrap round onto another system's number
    const decimal_reading reading = read_decimal(number);
    if (reading.value < 1 || reading.value > 32767) return node_line_outcome::refused;
    const auto value = static_cast<std::int16_t>(reading.value);

    address_state& address = *moved;
    switch (kind) {
    case entry_kind::zone:
        address.zone = value;
        address.net = value;
        address.node = 0;
        break;
    case entry_kind::region:
    case entry_kind::host:
        address.net = value;
        address.node = 0;
        break;
    case entry_kind::node:
        address.node = value;
        break;
    }
    return node_line_outcome::row;
}

bool parse_node_list_line(compile_state* state, char* line, std::uint16_t* file_unique_count)
{
    switch (interpret_node_list_line(line, &state->address)) {
    case node_line_outcome::skipped:
        return true;
    case node_line_outcome::refused:
        return false;
    case node_line_outcome::row:
        break;
    }
    return insert_node(&state->table, &state->domains, state->address, file_unique_count);
}

bool read_node_list(compile_state* state, const domain_record* domain, const char* name)
{
    text_file file;
    if (!open_text_file(&file, name)) {
        return fail_with("\nDomain %s: invalid node list name %s\n", domain->name, name);
    }
    say("\nProcessing domain:  %-8s    Node list:  %s\n", domain->name, name);
    std::uint16_t file_unique_count = 0;
    while (!file.at_end) {
        if (read_text_line(&file, state->line_buffer, sizeof state->line_buffer)) {
            if (!parse_node_list_line(state, state->line_buffer, &file_unique_count)) {
                const address_state& at = state->address;
                return fail_with("\nError in nodelist following %d:%d/%d@%s\n", at.zone, at.net, at.node,
                                 domain->name);
            }
        } else if (file.failed) {
            return fail_with("\nError reading node list %s\n", name);
        }
    }
    close_text_file(&file);
    say("\n%s contained %u unique nodes.\n", name, static_cast<unsigned>(file_unique_count));
    return true;
}
