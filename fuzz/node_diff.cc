// Fuzz target: the NODEDIFF reader and applier. The input is an old list, a
// NUL byte, and a diff (no NUL: all of it is the diff, over an empty list).
// The applier either refuses with exactly one line, or gives the list that
// a plain walk of the commands written here gives, with CR LF line ends, one
// Ctrl-Z at its end, and a first line that states the CRC it has.
#include "update/node_diff.h"
#include "fuzz_checks.h"
#include "platform/console.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> lines_of(const list_lines& text)
{
    std::vector<std::string> lines;
    for (const text_line& line : text.lines) lines.emplace_back(text.data + line.offset, line.length);
    return lines;
}

// The commands walked the plain way; false where the diff does not fit.
bool walk(const std::vector<std::string>& old_list, const std::vector<std::string>& diff, std::string* result)
{
    if (diff.empty() || old_list.empty() || diff[0] != old_list[0]) return false;
    std::size_t old_at = 0;
    for (std::size_t at = 1; at < diff.size();) {
        diff_command command;
        if (!read_diff_command(diff[at].data(), diff[at].size(), &command) || command.count == 0) return false;
        ++at;
        for (std::uint64_t i = 0; i < command.count; ++i) {
            if (command.letter == 'A') {
                if (at == diff.size()) return false;
                *result += diff[at++] + "\r\n";
            } else {
                if (old_at == old_list.size()) return false;
                if (command.letter == 'C') *result += old_list[old_at] + "\r\n";
                ++old_at;
            }
        }
    }
    if (old_at != old_list.size() || result->empty()) return false;
    *result += '\x1A';
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const auto* data = reinterpret_cast<const char*>(bytes);
    const void* nul = std::memchr(data, '\0', size);
    const std::size_t old_size = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - data) : 0;
    const char* diff_data = nul != nullptr ? data + old_size + 1 : data;
    const std::size_t diff_size = nul != nullptr ? size - old_size - 1 : size;

    list_lines old_list;
    list_lines diff;
    split_list_lines(data, old_size, &old_list);
    split_list_lines(diff_data, diff_size, &diff);
    static_cast<void>(looks_like_node_diff(diff));

    std::string output;
    std::string errors;
    const console_form form(true, true);
    capture_console(&output, &errors);
    applied_diff result;
    const bool applied = apply_node_diff("fuzz", "NODEDIFF", "NODELIST", old_list, diff, &result);
    capture_console(nullptr, nullptr);

    std::string expected;
    const bool fits = walk(lines_of(old_list), lines_of(diff), &expected);
    fuzz_require(output.empty(), "the applier says nothing on standard output");
    if (!applied) {
        fuzz_require(!errors.empty() && errors.find('\n') == errors.size() - 1, "a refusal is one line");
        if (fits) {
            list_header header;
            read_list_header(expected.data(), first_line_length(expected.data(), expected.size()), &header);
            fuzz_require(!header.has_crc || header.stated_crc != list_text_crc(expected.data(), expected.size()),
                         "a diff that fits is refused only for its CRC");
        }
        return 0;
    }
    fuzz_require(errors.empty(), "an applied diff is no refusal");
    fuzz_require(fits, "only a diff that fits is applied");
    fuzz_require(result.list == expected, "the new list is the one the commands give");
    fuzz_require(result.header.has_crc && result.header.stated_crc == result.crc, "the new list's CRC holds");
    fuzz_require(result.crc == list_text_crc(result.list.data(), result.list.size()), "the CRC is the list's");
    return 0;
}
