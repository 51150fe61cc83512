// DOMAIN statement: "DOMAIN------>name zone nodelist [; comment]".
#include "config/domain_statement.h"

#include "config/node_list_selection.h"
#include "config/strict_checks.h"
#include "nodelist/node_list_reader.h"
#include "platform/console.h"

#include <cstdio>
#include <cstring>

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
