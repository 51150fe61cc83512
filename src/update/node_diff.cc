// The NODEDIFF: a walk over the diff's lines with a cursor in the old list.
#include "update/node_diff.h"

#include "platform/console.h"
#include "talvern/shared.h"

#include <cstring>

namespace {

constexpr std::uint64_t largest_count = 1000000000000ULL;

// A command as it was written, its letter and digits (a count past what
// read_diff_command keeps is quoted as it stands).
std::string written_command(const list_lines& text, std::size_t index)
{
    const text_line& line = text.lines[index];
    std::size_t length = 1;
    while (length < line.length && is_decimal_digit(text.data[line.offset + length])) ++length;
    return std::string(text.data + line.offset, length);
}

// The CRC that a first line states, as written: the digits after its last ':'.
std::string written_crc(const std::string& list)
{
    const std::size_t length = first_line_length(list.data(), list.size());
    const std::size_t colon = length == 0 ? std::string::npos : list.rfind(':', length - 1);
    if (colon == std::string::npos) return "none";
    std::size_t at = colon + 1;
    while (at < length && (list[at] == ' ' || list[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < length && is_decimal_digit(list[end])) ++end;
    return end > at ? list.substr(at, end - at) : "none";
}

} // namespace

bool read_diff_command(const char* line, std::size_t length, diff_command* command)
{
    if (length < 2 || (line[0] != 'A' && line[0] != 'C' && line[0] != 'D')) return false;
    std::size_t at = 1;
    std::uint64_t count = 0;
    for (; at < length && is_decimal_digit(line[at]); ++at) {
        count = count * 10 + static_cast<std::uint64_t>(line[at] - '0');
        if (count > largest_count) count = largest_count;
    }
    if (at == 1) return false;
    for (; at < length; ++at) {
        if (line[at] != ' ' && line[at] != '\t') return false;
    }
    command->letter = line[0];
    command->count = count;
    return true;
}

bool looks_like_node_diff(const list_lines& text)
{
    if (text.lines.size() < 2) return false;
    diff_command command;
    const text_line& second = text.lines[1];
    return read_diff_command(text.data + second.offset, second.length, &command);
}

bool apply_node_diff(const char* label, const char* diff_name, const char* old_name, const list_lines& old_list,
                     const list_lines& diff, applied_diff* result)
{
    *result = applied_diff{};
    const std::size_t diff_size = diff.lines.size();
    const std::size_t old_size = old_list.lines.size();
    if (diff_size == 0 || old_size == 0 || !same_line(diff, 0, old_list, 0)) {
        return fail_with("%s: %s line 1: its first line is not the first line of %s\n", label, diff_name, old_name);
    }
    // room for the old list and the lines that the diff adds, which a list
    // of CR LF lines does not outgrow
    std::string& out = result->list;
    const text_line& old_last = old_list.lines.back();
    const text_line& diff_last = diff.lines.back();
    out.reserve(old_last.offset + old_last.length + diff_last.offset + diff_last.length + 4 * diff_size + 1);
    // the CRC goes with the list as it is made, over each piece just added
    // while it is at hand: every line goes out with CR LF, so the text
    // after the first line is counted as it stands
    std::uint16_t crc = 0;
    std::size_t counted = 0;  // where the CRC has come to in `out`; 0 before the first line's end
    auto count_new_lines = [&] {
        if (counted == 0) {
            const std::size_t first_end = out.find('\n');
            if (first_end == std::string::npos) return;
            counted = first_end + 1;
        }
        crc = crc16_bytes(crc, out.data() + counted, out.size() - counted);
        counted = out.size();
    };
    std::size_t old_at = 0;
    std::size_t at = 1;
    while (at < diff_size) {
        const std::size_t line_number = at + 1;
        const text_line& line = diff.lines[at];
        diff_command command;
        if (!read_diff_command(diff.data + line.offset, line.length, &command)) {
            return fail_with("%s: %s line %zu: not a command (A, C or D and a count)\n", label, diff_name, line_number);
        }
        if (command.count == 0) {
            return fail_with("%s: %s line %zu: %s: a count of 0\n", label, diff_name, line_number,
                             written_command(diff, at).c_str());
        }
        ++at;
        if (command.letter == 'A') {
            if (command.count > diff_size - at) {
                return fail_with("%s: %s line %zu: %s goes past the end of the diff (%zu lines after it)\n", label,
                                 diff_name, line_number, written_command(diff, at - 1).c_str(), diff_size - at);
            }
            append_list_lines(diff, at, static_cast<std::size_t>(command.count), &out);
            count_new_lines();
            at += static_cast<std::size_t>(command.count);
            continue;
        }
        if (command.count > old_size - old_at) {
            return fail_with("%s: %s line %zu: %s goes past the end of %s (%zu lines, %zu of them left)\n", label,
                             diff_name, line_number, written_command(diff, at - 1).c_str(), old_name, old_size,
                             old_size - old_at);
        }
        if (command.letter == 'C') {
            append_list_lines(old_list, old_at, static_cast<std::size_t>(command.count), &out);
            count_new_lines();
        }
        old_at += static_cast<std::size_t>(command.count);
    }
    if (old_at != old_size) {
        return fail_with("%s: %s line %zu: %zu lines of %s are left over at the end of the diff\n", label, diff_name,
                         diff_size, old_size - old_at, old_name);
    }
    if (out.empty()) return fail_with("%s: %s: the list it makes is empty\n", label, diff_name);
    out.push_back(static_cast<char>(list_text_end));

    read_list_header(out.data(), first_line_length(out.data(), out.size()), &result->header);
    result->crc = crc;
    if (!result->header.has_crc) {
        return fail_with("%s: %s: the list it makes states no CRC on its first line (its CRC is %05u)\n", label,
                         diff_name, static_cast<unsigned>(result->crc));
    }
    if (result->header.stated_crc != result->crc) {
        return fail_with("%s: %s: the list it makes has CRC %05u, its first line states %s\n", label, diff_name,
                         static_cast<unsigned>(result->crc), written_crc(out).c_str());
    }
    return true;
}
