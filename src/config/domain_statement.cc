// DOMAIN statement: "DOMAIN------>name zone nodelist [; comment]".
#include "config/domain_statement.h"

#include "config/series_locks.h"

#include "config/node_list_selection.h"
#include "config/strict_checks.h"
#include "nodelist/node_list_reader.h"
#include "platform/console.h"
#include "platform/dos_text_file.h"

#include <cstdio>
#include <cstring>

namespace {

// The strict run's reading of a node list: one read, whose blocks the
// checks watch (strict_checks.h) as the reader makes its lines of them. A
// list whose first line states a CRC stands only if the bytes compiled give
// it, so the report of its reading is held until the text has been read to
// its end, also after a failing line; then either the CRC's refusal alone
// goes out, or the report as the reader made it.
bool read_checked_node_list(compile_state* state, const domain_record* domain, const char* name, const char* path)
{
    node_list_check_record check = start_node_list_check();
    if (check == nullptr) return fail_with("\nOut of memory.\n");
    text_file file;
    file.watch_block = watch_node_list_block;
    file.watcher = check.get();
    if (!open_node_list(&file, domain, path)) return false;
    const bool from_series = std::strchr(name, '.') == nullptr;
    if (!check_node_list_start(check.get(), name, path, from_series, &state->listings)) return false;
    const std::uint16_t rows_before = state->table.count;
    const bool read = read_opened_node_list(state, domain, path, &file);
    const bool whole = read || pass_over_text(&file);
    if (!check_node_list_end(check.get(), path, whole)) return false;
    if (!read) return false;
    if (state->table.count == rows_before) return fail_with("\n%s: the node list adds no row.\n", path);
    return true;
}

} // namespace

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
    if (std::strchr(fields.list, '.') == nullptr && !hold_series_folder_lock(fields.list, state->lock_wait_seconds)) {
        return false;
    }
    resolve_node_list_name(fields.list, path, sizeof path, &state->listings);
    ++state->statements;
    if (!state->strict) return read_node_list(state, domain, path);

    char name[node_list_path_size];
    std::snprintf(name, sizeof name, "%s", fields.list);
    return read_checked_node_list(state, domain, name, path);
}
