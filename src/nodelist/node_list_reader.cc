// Node list reader: the file loop and the line parser. Uses only the first
// two fields of a line; everything after the number is never looked at.
#include "nodelist/node_list_reader.h"

#include "platform/console.h"
#include "platform/dos_text_file.h"

namespace {

[[gnu::always_inline]] inline bool parse_line(node_list_state* state, const char* line,
                                              std::uint16_t* file_unique_count)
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

} // namespace

bool parse_node_list_line(node_list_state* state, const char* line, std::uint16_t* file_unique_count)
{
    return parse_line(state, line, file_unique_count);
}

bool open_node_list(text_file* file, const domain_record* domain, const char* name)
{
    if (open_text_file(file, name)) return true;
    return fail_with("\nDomain %s: invalid node list name %s\n", domain->name, name);
}

bool read_node_list(node_list_state* state, const domain_record* domain, const char* name)
{
    text_file file;
    return open_node_list(&file, domain, name) && read_opened_node_list(state, domain, name, &file);
}

bool read_opened_node_list(node_list_state* state, const domain_record* domain, const char* name, text_file* opened)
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
        file_line line;
        if (!next_line_in_cursor(&text, &line)) {
            // every other line: read, interpreted and placed the general way
            give_back_text_cursor(&file, text);
            give_back();
            file_line other;
            if (!next_text_line(&file, &other)) break;
            if (!parse_line(state, other.text, &file_unique_count)) return report_error();
            take();
            text = take_text_cursor(&file);
            continue;
        }
        // the common line moves only the node, which goes into the key in
        // place; any other line may move the whole address
        node_line_outcome outcome =
            read_common_node_line(reinterpret_cast<const unsigned char*>(line.text), &address.node);
        if (outcome == node_line_outcome::row) {
            key = key_with_node(key, address.node);
        } else {
            if (outcome == node_line_outcome::skipped) outcome = interpret_node_list_line(line.text, &address);
            if (outcome == node_line_outcome::skipped) continue;
            if (outcome == node_line_outcome::refused) {
                give_back();
                return report_error();
            }
            key = key_of_row(address);
        }
        if (place_in_near_run(&near, key)) continue;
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
