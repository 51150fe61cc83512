// talvern-query's details: the configuration and its node lists replayed
// line by line through talvern's own readers, and a line split into its
// fields.
#include "query/details.h"

#include "config/domain_line.h"
#include "config/node_list_selection.h"
#include "nodelist/node_line_fields.h"
#include "nodelist/node_list_line.h"
#include "platform/dos_text_file.h"
#include "platform/plain_file.h"
#include "platform/shown_text.h"
#include "query/list_walk.h"
#include "talvern/shared.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// What goes before a name to put it in the directory of `path`: the
// directory part with its final '/', or "" for none. (The output file's
// output_directory_of gives "." for none, to open; this one is to join.)
std::string directory_prefix_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The walk's visitor for find_row_origins: marks the rows that a line makes
// and that no earlier line made.
void mark_row_origins(const walked_line& line, void* context)
{
    if (line.outcome != node_line_outcome::row) return;
    for (row_origin& row : *static_cast<std::vector<row_origin>*>(context)) {
        if (row.found || row.node != line.address.node || row.net != line.address.net ||
            row.zone != line.address.zone || row.domain != line.domain) {
            continue;
        }
        row.found = true;
        row.list = shown_safely(*line.list);  // a file name is as much a stranger's as a field
        row.line_number = line.number;
        row.line.assign(line.text, line.length);
    }
}

std::string with_blanks(std::string text)
{
    for (char& c : text) {
        if (c == '_') c = ' ';
    }
    return text;
}

std::string keyword_name(const std::string& written)
{
    if (written.empty()) return "none";
    for (const char* keyword : {"Zone", "Region", "Host", "Hub", "Pvt", "Hold", "Down"}) {
        if (written.size() == std::strlen(keyword) && ascii_equal_blind(written.c_str(), keyword, written.size())) {
            return keyword;
        }
    }
    return written;
}

} // namespace

std::string node_list_path(const std::string& config_path, const char* list)
{
    std::string name = list;
    if (name.empty() || name[0] != '/') name = directory_prefix_of(config_path) + name;
    // whether it names a series is the name as written, not the directory it is taken from
    if (std::strchr(list, '.') != nullptr) return name;
    char path[node_list_path_size];
    select_node_list_file(name.c_str(), path, sizeof path);
    return path;
}

namespace {

// Opens the configuration; false with the reason in `fault`.
bool open_configuration(text_file* config, const std::string& config_path, std::string* fault)
{
    if (open_text_file(config, config_path.c_str())) return true;
    // the reason, from a second look at the file as the readers of whole files take it
    plain_file probe;
    int error = 0;
    *fault = "cannot open the configuration";
    if (!open_plain_file(&probe, config_path.c_str(), &error)) {
        *fault += is_no_regular_file_error(error) ? ": not a regular file" : std::string(": ") + std::strerror(error);
    }
    return false;
}

} // namespace

bool configuration_opens(const std::string& config_path, std::string* fault)
{
    auto config = std::make_unique<text_file>();
    return open_configuration(config.get(), config_path, fault);
}

bool find_row_origins(const std::string& config_path, std::vector<row_origin>* rows,
                      std::vector<std::string>* notes, std::string* fault)
{
    return walk_node_lists(config_path, mark_row_origins, rows, notes, fault);
}

node_list_fields split_node_list_line(const std::string& line)
{
    const std::vector<std::string> parts = node_line_fields(line);
    constexpr std::size_t named_fields = named_node_line_fields;

    node_list_fields fields;
    fields.keyword = shown_safely(keyword_name(trimmed_field(parts[0])));
    fields.number = shown_safely(trimmed_field(parts[1]));
    fields.system = shown_safely(with_blanks(trimmed_field(parts[2])));
    fields.location = shown_safely(with_blanks(trimmed_field(parts[3])));
    fields.sysop = shown_safely(with_blanks(trimmed_field(parts[4])));
    fields.phone = shown_safely(trimmed_field(parts[5]));
    fields.speed = shown_safely(trimmed_field(parts[6]));
    std::string flags;
    for (std::size_t i = named_fields; i < parts.size(); ++i) {
        flags += (i > named_fields ? "," : "") + parts[i];
    }
    fields.flags = shown_safely(trimmed_field(flags));
    return fields;
}
