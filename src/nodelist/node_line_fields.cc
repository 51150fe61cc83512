// The fields of one node list line, cut at its commas.
#include "nodelist/node_line_fields.h"

#include "talvern/shared.h"

std::vector<std::string> node_line_fields(const std::string& line)
{
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = line.find(',', start);
        parts.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    const std::string first = trimmed_field(parts[0]);
    if (!first.empty() && is_decimal_digit(first[0])) parts.insert(parts.begin(), std::string());
    if (parts.size() < named_node_line_fields) parts.resize(named_node_line_fields);
    return parts;
}

std::string trimmed_field(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
