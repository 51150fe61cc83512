// DOMAIN statement: "DOMAIN------>name zone nodelist [; comment]".
#include "config/domain_statement.h"

#include "config/series_locks.h"

#include "config/node_list_selection.h"
#include "config/strict_checks.h"
#include "nodelist/node_list_reader.h"
#include "platform/console.h"

#include <cstdio>
#include <cstring>

namespace {

// The name ends at a blank, tab or comma; a newline belongs to no field
// here, but the line has been cut at its newline before any token is read.
constexpr delimiter_set name_delimiters{" \t,"};
constexpr delimiter_set field_delimiters{" \t\n,"};

} // namespace

domain_line_kind read_domain_statement(char* line, domain_statement_fields* fields)
{
    *fields = domain_statement_fields{};
    if (std::strlen(line) < domain_marker_length || !ascii_equal_blind(line, domain_marker, domain_marker_length)) {
        return domain_line_kind::ignored;
    }
    line[std::strcspn(line, ";%\n")] = '\0';
    if (std::strlen(line) <= domain_marker_length) return domain_line_kind::ignored; // a marker with nothing after it

    token_cursor cursor{line + domain_marker_length};
    char* name = next_token(&cursor, name_delimiters);
    if (name == nullptr) return domain_line_kind::improper;
    const std::size_t named = domain_name_length(name);
    if (named > longest_domain_name) {
        fields->long_name = name;
        fields->long_name_length = named;
    }
    const std::size_t kept = kept_domain_name_length(name);
    std::memcpy(fields->name, name, kept);
    keep_domain_name(fields->name);

    const char* zone = next_token(&cursor, field_delimiters);
    if (zone == nullptr) return domain_line_kind::missing_zone_and_list;
    if (!is_decimal_digit(zone[0])) return domain_line_kind::missing_zone;
    fields->zone = convert_decimal(zone);

    fields->list = next_token(&cursor, field_delimiters);
    if (fields->list == nullptr) return domain_line_kind::missing_list;
    return domain_line_kind::statement;
}

bool handle_domain_statement(compile_state* state, char* line)
{
    domain_statement_fields fields;
    const domain_line_kind kind = read_domain_statement(line, &fields);
    if (kind == domain_line_kind::ignored) return true;
    if (kind == domain_line_kind::improper) return fail_with("\nImproper DOMAIN statement.\n");
    if (fields.long_name != nullptr) {
        say("\nDomain name %.*s will be truncated to 8 characters.\n", static_cast<int>(fields.long_name_length),
            fields.long_name);
    }

    const domain_record* domain = find_or_add_domain(&state->domains, fields.name);
    if (domain == nullptr) return false;
    state->address.domain = static_cast<std::int16_t>(domain->number);

    switch (kind) {
    case domain_line_kind::missing_zone_and_list:
        return fail_with("\nMissing zone and node list file name for domain %s.\n", domain->name);
    case domain_line_kind::missing_zone:
        return fail_with("\nMissing zone number for domain %s.\n", domain->name);
    case domain_line_kind::missing_list:
        return fail_with("\nMissing node list file name for domain %s.\n", domain->name);
    default:
        break;
    }

    state->address.zone = fields.zone;
    state->address.net = fields.zone;
    state->address.node = 0;

    // the node list reads its lines into the buffer this line stands in, so
    // its name moves out first
    char path[node_list_path_size];
    // a series is read under the lock that talvern-update takes on its folder
    if (std::strchr(fields.list, '.') == nullptr && !hold_series_folder_lock(fields.list)) return false;
    resolve_node_list_name(fields.list, path, sizeof path, &state->listings);
    ++state->statements;
    if (!state->strict) return read_node_list(state, domain, path);

    char name[node_list_path_size];
    std::snprintf(name, sizeof name, "%s", fields.list);
    if (std::strchr(name, '.') == nullptr && !check_series_dates(name, path, &state->listings)) return false;
    if (!check_node_list_crc(path)) return false;
    const std::uint16_t rows_before = state->table.count;
    if (!read_node_list(state, domain, path)) return false;
    if (state->table.count == rows_before) return fail_with("\n%s: the node list adds no row.\n", path);
    return true;
}
