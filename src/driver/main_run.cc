// Run driver: banner, table sizing, the configuration scan, the index and
// the summary, in that order, and the exit code.
#include "driver/main_run.h"

#include "config/compile_state.h"
#include "config/domain_statement.h"
#include "config/series_locks.h"
#include "config/strict_checks.h"
#include "index/node_index.h"
#include "platform/console.h"
#include "platform/directory_lock.h"
#include "platform/dos_text_file.h"
#include "platform/output_file.h"

#include <cerrno>

namespace {

// Reads the configuration to its end; false when a statement failed or a
// read failed part way (each prints its own message).
bool scan_configuration(text_file* config, compile_state* state)
{
    while (!config->at_end) {
        if (read_text_line(config, state->line_buffer, sizeof state->line_buffer)) {
            if (!handle_domain_statement(state, state->line_buffer)) return false;
        } else if (config->failed) {
            return fail_with("\nError reading config file %s\n", config_file_name);
        }
    }
    return true;
}

// Writes the index and puts it in place of the old one; the exit code.
int write_index(const compile_state* state)
{
    output_file output;
    if (!open_output_file(&output, index_file_name, largest_index_size)) {
        complain("\nCouldn't open output file %s\n", index_file_name);
        return run_output_refused;
    }
    if (!write_node_index(&output, &state->domains, &state->table)) {
        abandon_output_file(&output);
        return run_write_failed;
    }
    if (!commit_output_file(&output)) {
        complain("\nError writing output data file.\n");
        return run_write_failed;
    }
    say("\nProcessing ended normally.\n");
    return run_succeeded;
}

} // namespace

int run_compiler(std::uint16_t table_capacity, const run_settings& settings)
{
    say("\nTalvern version %s -- ", talvern_version);
    say("by the Talvern developers\n");

    // one run at a time in a directory, from before the configuration is
    // read until the index is in place; a directory that cannot be locked
    // is compiled unlocked
    // (the wait is bounded); the folders of the series that it reads are
    // held as well once their statements come, till the run ends
    series_folder_locks_held series_locks;
    output_lock lock;
    if (!hold_output_lock(&lock, index_file_name, settings.lock_wait_seconds, "talvern") && errno == EWOULDBLOCK) {
        complain_lock_held(".");
        return run_output_refused;
    }

    text_file config;
    if (!open_text_file(&config, config_file_name)) {
        complain("\nCouldn't open config file %s\n", config_file_name);
        return run_no_config;
    }

    compile_state state;
    state.strict = settings.strict;
    state.lock_wait_seconds = settings.lock_wait_seconds;
    if (!size_node_table(&state.table, table_capacity)) {
        complain("Insufficient memory\n");
        return run_compile_failed;
    }
    say("\nEnough memory is available for a maximum of %u nodes.\n", static_cast<unsigned>(state.table.capacity));

    bool compiled = (!settings.strict || check_configuration_text(config_file_name)) &&
                    scan_configuration(&config, &state);
    close_text_file(&config);
    if (compiled && settings.strict && state.statements == 0) {
        compiled = fail_with("\n%s: no DOMAIN statement.\n", config_file_name);
    }
    const int result = compiled ? write_index(&state) : run_compile_failed;

    for (std::uint16_t i = 0; i < state.domains.count; ++i) {
        const domain_record* domain = state.domains.records[i];
        if (result == run_succeeded) {
            say("Domain %-8s -- %5u nodes.\n", domain->name, static_cast<unsigned>(domain->node_count));
        }
    }
    release_domains(&state.domains);
    release_node_table(&state.table);
    return result;
}

int main_run(const run_settings& settings) { return run_compiler(largest_table_capacity, settings); }
