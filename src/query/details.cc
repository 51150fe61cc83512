// talvern-query's details: the configuration and its node lists replayed
// line by line through talvern's own readers, and a line split into its
// fields.
#include "query/details.h"

#include "config/domain_statement.h"
#include "config/node_list_selection.h"
#include "nodelist/node_list_reader.h"
#include "platform/dos_text_file.h"
#include "platform/plain_file.h"
#include "talvern/shared.h"

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

std::string shown(const std::string& text);

// The directory part of `path`, with its final '/', or "" for none.
std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Reads one node list for `domain` from its starting zone and marks the
// rows it makes. False when the list cannot be opened.
bool replay_node_list(const std::string& path, const std::string& domain, std::int16_t zone,
                      std::vector<row_origin>* rows, std::vector<std::string>* notes)
{
    auto file = std::make_unique<text_file>();
    if (!open_text_file(file.get(), path.c_str())) return false;
    address_state address{0, zone, zone, 0};
    unsigned long number = 0;
    bool line_starts = true;  // the next piece begins a line of the file
    text_line line;
    // each line as talvern's reader takes it, with its length: a nul byte
    // in it ends neither the line nor what is shown of it
    while (next_text_line_quickly(file.get(), &line)) {
        if (line_starts) ++number;
        line_starts = line.newline;
        const node_line_outcome outcome = interpret_node_list_line(line.text, &address);
        if (outcome == node_line_outcome::refused) {
            notes->push_back(shown(path) + " line " + std::to_string(number) +
                             ": talvern would refuse this line now; the rest of the list is not read");
            return true;
        }
        if (outcome != node_line_outcome::row) continue;
        for (row_origin& row : *rows) {
            if (row.found || row.node != address.node || row.net != address.net || row.zone != address.zone ||
                row.domain != domain) {
                continue;
            }
            row.found = true;
            row.list = shown(path);  // a file name is as much a stranger's as a field
            row.line_number = number;
            row.line.assign(line.text, line.length);
        }
    }
    if (file->failed) notes->push_back(shown(path) + ": a read failed part way");
    return true;
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string with_blanks(std::string text)
{
    for (char& c : text) {
        if (c == '_') c = ' ';
    }
    return text;
}

// The field as it may go to a terminal: each control character but the tab
// (and DEL) written as \xhh, since a list comes from outside and talvern
// never looks past a line's number; the bytes above 127 stay as the list's
// code page has them.
std::string shown(const std::string& text)
{
    static const char hex_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            out += "\\x";
            out += hex_digits[byte >> 4];
            out += hex_digits[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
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
    if (name.empty() || name[0] != '/') name = directory_of(config_path) + name;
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
    auto config = std::make_unique<text_file>();
    if (!open_configuration(config.get(), config_path, fault)) return false;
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
        const std::string path = node_list_path(config_path, fields.list);
        if (!replay_node_list(path, fields.name, fields.zone, rows, notes)) {
            notes->push_back(shown(path) + ": the node list cannot be opened now");
        }
    }
    return true;
}

node_list_fields split_node_list_line(const std::string& line)
{
    std::vector<std::string> parts;  // every comma-separated field, as written
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        parts.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // a line that begins with its number has no keyword field, as talvern reads it
    const std::string first = trimmed(parts[0]);
    if (!first.empty() && is_decimal_digit(first[0])) parts.insert(parts.begin(), std::string());
    constexpr std::size_t named_fields = 7;
    if (parts.size() < named_fields) parts.resize(named_fields);

    node_list_fields fields;
    fields.keyword = shown(keyword_name(trimmed(parts[0])));
    fields.number = shown(trimmed(parts[1]));
    fields.system = shown(with_blanks(trimmed(parts[2])));
    fields.location = shown(with_blanks(trimmed(parts[3])));
    fields.sysop = shown(with_blanks(trimmed(parts[4])));
    fields.phone = shown(trimmed(parts[5]));
    fields.speed = shown(trimmed(parts[6]));
    std::string flags;
    for (std::size_t i = named_fields; i < parts.size(); ++i) {
        flags += (i > named_fields ? "," : "") + parts[i];
    }
    fields.flags = shown(trimmed(flags));
    return fields;
}
