// DOMAIN statement: "DOMAIN------>name zone nodelist [; comment]".
#include "config/domain_statement.h"

#include "config/node_list_selection.h"
#include "nodelist/node_list_reader.h"
#include "platform/console.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* domain_marker = "DOMAIN------>";
constexpr std::size_t marker_length = 13;
constexpr std::size_t longest_domain_name = 8;

// The name ends at a blank, tab or comma; a newline belongs to no field
// here, but the line has been cut at its newline before any token is read.
constexpr delimiter_set name_delimiters{" \t,"};
constexpr delimiter_set field_delimiters{" \t\n,"};

} // namespace

bool handle_domain_statement(compile_state* state, char* line)
{
    if (std::strlen(line) < marker_length || !ascii_equal_blind(line, domain_marker, marker_length)) {
        return true;
    }
    line[std::strcspn(line, ";%\n")] = '\0';
    if (std::strlen(line) <= marker_length) return true; // a marker with nothing after it

    token_cursor cursor{line + marker_length};
    char* name = next_token(&cursor, name_delimiters);
    if (name == nullptr) return fail_with("\nImproper DOMAIN statement.\n");
    if (char* dot = std::strchr(name, '.')) *dot = '\0';
    if (std::strlen(name) > longest_domain_name) {
        say("\nDomain name %s will be truncated to 8 characters.\n", name);
        name[longest_domain_name] = '\0';
    }
    for (char* c = name; *c != '\0'; ++c) *c = ascii_lower(*c);

    const domain_record* domain = find_or_add_domain(&state->domains, name);
    if (domain == nullptr) return false;
    state->address.domain = static_cast<std::int16_t>(domain->number);

    const char* zone = next_token(&cursor, field_delimiters);
    if (zone == nullptr) {
        return fail_with("\nMissing zone and node list file name for domain %s.\n", domain->name);
    }
    if (!is_decimal_digit(zone[0])) return fail_with("\nMissing zone number for domain %s.\n", domain->name);
    const std::int16_t zone_number = convert_decimal(zone);

    const char* list = next_token(&cursor, field_delimiters);
    if (list == nullptr) return fail_with("\nMissing node list file name for domain %s.\n", domain->name);

    state->address.zone = zone_number;
    state->address.net = zone_number;
    state->address.node = 0;

    // the node list reads its lines into the buffer this line stands in, so
    // its name moves out first
    char path[node_list_path_size];
    if (std::strchr(list, '.') == nullptr) {
        select_node_list_file(list, path, sizeof path, &state->listings);
    } else {
        std::snprintf(path, sizeof path, "%s", list);
    }
    return read_node_list(state, domain, path);
}
