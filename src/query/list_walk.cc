// The walk over the node lists: the configuration read statement by
// statement, and each list line by line through talvern's own readers.
#include "query/list_walk.h"

#include "config/domain_line.h"
#include "platform/dos_text_file.h"
#include "query/details.h"
#include "talvern/shared.h"

#include <memory>

namespace {

// Walks one node list for `domain` from its starting zone. False when the
// list cannot be opened.
bool walk_node_list(const std::string& path, const char* domain, std::int16_t zone, line_visitor visit, void* context,
                    std::vector<std::string>* notes)
{
    auto file = std::make_unique<text_file>();
    if (!open_text_file(file.get(), path.c_str())) return false;
    address_state address{0, zone, zone, 0};
    unsigned long number = 0;
    bool line_starts = true;  // the next piece begins a line of the file
    file_line line;
    while (next_text_line_quickly(file.get(), &line)) {
        if (line_starts) ++number;
        line_starts = line.newline;
        const node_line_outcome outcome = interpret_node_list_line(line.text, &address);
        if (outcome == node_line_outcome::refused) {
            notes->push_back(path + " line " + std::to_string(number) +
                             ": talvern would refuse this line now; the rest of the list is not read");
            return true;
        }
        visit(walked_line{domain, &path, number, address, outcome, line.text, line.length}, context);
    }
    if (file->failed) notes->push_back(path + ": a read failed part way");
    return true;
}

}  // namespace

bool walk_node_lists(const std::string& config_path, line_visitor visit, void* context, std::vector<std::string>* notes,
                     std::string* fault, std::vector<std::string>* domains)
{
    auto config = std::make_unique<text_file>();
    if (!configuration_opens(config_path, fault)) return false;
    if (!open_text_file(config.get(), config_path.c_str())) {
        *fault = "cannot open the configuration";
        return false;
    }
    char line[line_buffer_size];
    while (!config->at_end) {
        if (!read_text_line(config.get(), line, sizeof line)) {
            if (config->failed) {
                *fault = "a read of the configuration failed part way";
                return false;
            }
            continue;
        }
        domain_statement_fields fields;
        if (read_domain_statement(line, &fields) != domain_line_kind::statement) continue;
        if (domains != nullptr) domains->emplace_back(fields.name);
        const std::string path = node_list_path(config_path, fields.list);
        if (!walk_node_list(path, fields.name, fields.zone, visit, context, notes)) {
            notes->push_back(path + ": the node list cannot be opened now");
        }
    }
    return true;
}
