// Node index reader: the file read through the platform's plain files, the
// record-by-record decoding and its checks, and the binary search over the
// rows.
#include "index/node_index_reader.h"

#include "platform/plain_file.h"
#include "talvern/shared.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Sets the fault to the formatted text, then returns false.
bool fault_with(std::string* fault, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool fault_with(std::string* fault, const char* format, ...)
{
    char text[256];
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    *fault = text;
    return false;
}

std::uint16_t get16(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                      (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

// Is this name record a name of non-blank bytes followed by blanks only, with
// no terminator and no capital letter?
bool check_name_record(const std::string& bytes, std::size_t offset, unsigned number, std::string* name,
                       std::string* fault)
{
    std::size_t length = 0;
    while (length < index_record_size && bytes[offset + length] != ' ') ++length;
    for (std::size_t i = 0; i < index_record_size; ++i) {
        const char c = bytes[offset + i];
        if (i >= length ? c != ' ' : c == '\0') {
            return fault_with(fault, "name record %u (offset %zu) is not blank-padded: byte %zu is 0x%02x", number,
                              offset, i, static_cast<unsigned>(static_cast<unsigned char>(c)));
        }
        if (c >= 'A' && c <= 'Z') {
            return fault_with(fault, "name record %u (offset %zu) is not lower case: byte %zu is '%c'", number,
                              offset, i, c);
        }
    }
    name->assign(bytes, offset, length);
    return true;
}

} // namespace

bool read_index_file(const char* path, std::string* bytes, std::string* fault)
{
    int error = 0;
    switch (read_whole_file(path, largest_index_size, bytes, &error)) {
    case whole_file_result::read:
        return true;
    case whole_file_result::too_large:
        bytes->clear();
        return fault_with(fault, "longer than any index (more than %zu bytes)", largest_index_size);
    case whole_file_result::cannot_open:
        // a named pipe or a device: refused without waiting on it
        if (error == EINVAL) return fault_with(fault, "cannot read: not a regular file");
        break;
    case whole_file_result::read_failed:
        break;
    }
    bytes->clear();
    return fault_with(fault, "cannot read: %s", std::strerror(error));
}

bool decode_node_index(const std::string& bytes, node_index_image* index, std::string* fault)
{
    *index = node_index_image{};
    fault->clear();
    if (bytes.size() < index_record_size) {
        return fault_with(fault, "too short for a header: %zu byte%s", bytes.size(), bytes.size() == 1 ? "" : "s");
    }
    for (std::size_t word = 0; word < 4; ++word) index->header[word] = get16(bytes, 2 * word);
    if (index->header[0] != index_format_word || index->header[1] != index_reserved_word) {
        return fault_with(fault, "not a node index: the header begins %u %u, not %u %u",
                          static_cast<unsigned>(index->header[0]), static_cast<unsigned>(index->header[1]),
                          static_cast<unsigned>(index_format_word), static_cast<unsigned>(index_reserved_word));
    }
    const unsigned row_count = index->header[2];
    const unsigned domain_count = index->header[3];
    const std::size_t counted = index_record_size * (1 + static_cast<std::size_t>(domain_count) + row_count);
    if (bytes.size() < counted) {
        return fault_with(fault, "too short for its header's counts: %zu bytes, where D = %u and N = %u take %zu",
                          bytes.size(), domain_count, row_count, counted);
    }

    index->names.reserve(domain_count);
    for (unsigned k = 1; k <= domain_count; ++k) {
        std::string name;
        const std::size_t offset = index_record_size * k;
        if (!check_name_record(bytes, offset, k, &name, fault)) return false;
        // talvern names each domain once: a name twice would make a look-up
        // by name ambiguous
        for (unsigned j = 1; j < k; ++j) {
            if (index->names[j - 1] == name) {
                return fault_with(fault, "name record %u (offset %zu) repeats name record %u: %s", k, offset, j,
                                  name.c_str());
            }
        }
        index->names.push_back(name);
    }

    index->rows.reserve(row_count);
    for (unsigned i = 1; i <= row_count; ++i) {
        const std::size_t offset = index_record_size * (domain_count + i);
        const index_row row{static_cast<std::int16_t>(get16(bytes, offset)),
                              static_cast<std::int16_t>(get16(bytes, offset + 2)),
                              static_cast<std::int16_t>(get16(bytes, offset + 4)),
                              static_cast<std::int16_t>(get16(bytes, offset + 6))};
        const unsigned number = static_cast<std::uint16_t>(row.domain);
        if (number < 1 || number > domain_count) {
            return fault_with(fault, "row %u (offset %zu) has domain number %u, which has no name record (D = %u)",
                              i, offset, number, domain_count);
        }
        if (!index->rows.empty()) {
            const index_row& before = index->rows.back();
            const int order = compare_row_order(before, row);
            if (order == 0) {
                return fault_with(fault, "row %u (offset %zu) repeats the row before it: %s", i, offset,
                                  format_entry(*index, row).c_str());
            }
            if (order > 0) {
                return fault_with(fault, "row %u (offset %zu) is out of order: %s after %s", i, offset,
                                  format_entry(*index, row).c_str(), format_entry(*index, before).c_str());
            }
        }
        index->rows.push_back(row);
    }

    if (bytes.size() > counted) {
        const std::size_t trailing = bytes.size() - counted;
        return fault_with(fault, "%zu trailing byte%s after the %zu bytes that its header counts", trailing,
                          trailing == 1 ? "" : "s", counted);
    }
    return true;
}

bool load_node_index(const char* path, node_index_image* index, std::string* fault)
{
    std::string bytes;
    *index = node_index_image{};
    return read_index_file(path, &bytes, fault) && decode_node_index(bytes, index, fault);
}

std::size_t find_first_row(const node_index_image& index, std::int16_t net, std::int16_t node)
{
    // the first row that is not below net/node: rows before `low` are below,
    // rows from `high` on are not
    std::size_t low = 0;
    std::size_t high = index.rows.size();
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        const index_row& row = index.rows[middle];
        const int order = row.net != net ? compare_values(row.net, net) : compare_values(row.node, node);
        if (order < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

bool row_has(const node_index_image& index, std::size_t position, std::int16_t net, std::int16_t node)
{
    return position < index.rows.size() && index.rows[position].net == net && index.rows[position].node == node;
}

std::string format_entry(const node_index_image& index, const index_row& row)
{
    const unsigned number = static_cast<std::uint16_t>(row.domain);
    const char* name = (number >= 1 && number <= index.names.size()) ? index.names[number - 1].c_str() : "";
    char text[64];
    format_address(text, sizeof text, row.zone, row.net, row.node, name);
    return text;
}
