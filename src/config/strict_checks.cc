// Strict checks: the configuration scanned line by line as bytes, node
// lists streamed through the list CRC, and the first lines of a series
// compared by date.
#include "config/strict_checks.h"

#include "config/domain_line.h"
#include "config/node_list_selection.h"
#include "listtext/list_text.h"
#include "platform/console.h"
#include "platform/plain_file.h"
#include "talvern/shared.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t read_chunk_size = 65536;

// Enough of a first line for its date and CRC; real ones are under 100 bytes.
constexpr std::size_t first_line_room = 1024;

// The start of one configuration line, as far as the checks look.
struct line_start {
    char text[line_buffer_size];
    std::size_t length = 0;
    unsigned long number = 1;  // counted from 1 by line feeds
    bool after_text_end = false;
};

// False, with the message, when the line just ended is a mistake.
bool check_line(const char* path, const line_start& line)
{
    if (!looks_like_domain_statement(line.text, line.length)) return true;
    if (line.after_text_end) {
        return fail_with("\n%s line %lu: a DOMAIN statement after the Ctrl-Z that ends the text, where reading "
                         "stops.\n",
                         path, line.number);
    }
    if (line.length >= domain_marker_length && ascii_equal_blind(line.text, domain_marker, domain_marker_length)) {
        return true;
    }
    return fail_with("\n%s line %lu: a mistyped DOMAIN statement (a statement begins with %s at the very start of "
                     "the line).\n",
                     path, line.number, domain_marker);
}

// Reads the first line of the file at `path` into `line`, without its line
// end; false when the file cannot be read or is empty.
bool read_first_line(const char* path, std::string* line)
{
    plain_file file;
    int error = 0;
    if (!open_plain_file(&file, path, &error)) return false;
    char bytes[first_line_room];
    std::size_t filled = 0;
    while (filled < sizeof bytes) {
        const long got = read_plain_file(&file, bytes + filled, sizeof bytes - filled, &error);
        if (got <= 0) break;
        filled += static_cast<std::size_t>(got);
        if (std::string_view(bytes, filled).find('\n') != std::string_view::npos) break;
    }
    if (filled == 0) return false;
    line->assign(bytes, first_line_length(bytes, filled));
    return true;
}

bool read_first_line_date(const char* path, list_header* header)
{
    std::string line;
    if (!read_first_line(path, &line)) return false;
    read_list_header(line.data(), line.size(), header);
    return header->has_date;
}

long ordinal_of(const list_header& header) { return date_ordinal(header.year, header.month, header.day); }

bool check_series_dates(const char* name, const char* chosen, const list_header& chosen_header,
                        directory_listings* known)
{
    std::vector<std::string> members;
    list_series_members(name, &members, known);
    const std::string* newest = nullptr;
    list_header newest_header;
    for (const std::string& member : members) {
        if (member == chosen) continue;
        list_header header;
        if (!read_first_line_date(member.c_str(), &header)) continue;
        if (ordinal_of(header) > ordinal_of(newest == nullptr ? chosen_header : newest_header)) {
            newest = &member;
            newest_header = header;
        }
    }
    if (newest == nullptr) return true;
    return fail_with("\n%s: chosen from its series, but older (%s %d, %d) than %s (%s %d, %d); bring it up to "
                     "date with talvern-update, or move it away.\n",
                     chosen, month_name(chosen_header.month), chosen_header.day, chosen_header.year, newest->c_str(),
                     month_name(newest_header.month), newest_header.day, newest_header.year);
}

} // namespace

bool looks_like_domain_statement(const char* line, std::size_t length)
{
    static const char byte_order_mark[] = "\xEF\xBB\xBF";
    std::size_t at = 0;
    if (length >= 3 && std::string_view(line, 3) == byte_order_mark) at = 3;
    while (at < length && (line[at] == ' ' || line[at] == '\t')) ++at;
    return length - at >= 6 && ascii_equal_blind(line + at, "DOMAIN", 6);
}

bool check_configuration_text(const char* path)
{
    plain_file file;
    int error = 0;
    if (!open_plain_file(&file, path, &error)) return true;
    line_start line;
    std::vector<char> chunk(read_chunk_size);
    for (;;) {
        const long got = read_plain_file(&file, chunk.data(), chunk.size(), &error);
        if (got <= 0) break;
        for (long i = 0; i < got; ++i) {
            const char c = chunk[static_cast<std::size_t>(i)];
            if (c == '\n' || (c == static_cast<char>(list_text_end) && !line.after_text_end)) {
                if (!check_line(path, line)) return false;
                line.length = 0;
                if (c == '\n') {
                    ++line.number;
                } else {
                    // what follows the Ctrl-Z on its line counts as a line of its own
                    line.after_text_end = true;
                }
                continue;
            }
            if (line.length < sizeof line.text) line.text[line.length++] = c;
        }
    }
    return check_line(path, line);
}

struct node_list_check {
    list_crc crc;
    char first_line[first_line_room];
    std::size_t first_length = 0;
    bool holding = false;
};

void node_list_check_release::operator()(node_list_check* check) const
{
    if (check != nullptr && check->holding) release_console_messages(true);
    delete check;
}

node_list_check_record start_node_list_check() { return node_list_check_record(new (std::nothrow) node_list_check); }

void watch_node_list_block(void* watched, const unsigned char* block, std::size_t size)
{
    auto* check = static_cast<node_list_check*>(watched);
    if (!check->crc.in_body && !check->crc.ended && check->first_length < first_line_room) {
        const std::size_t taken = std::min(size, first_line_room - check->first_length);
        std::memcpy(check->first_line + check->first_length, block, taken);
        check->first_length += taken;
    }
    feed_list_crc(&check->crc, block, size);
}

bool check_node_list_start(node_list_check* check, const char* name, const char* chosen, bool from_series,
                           directory_listings* known)
{
    list_header header;
    read_list_header(check->first_line, first_line_length(check->first_line, check->first_length), &header);
    if (from_series && header.has_date && !check_series_dates(name, chosen, header, known)) return false;
    // the first line as far as the first block goes: where it goes on past
    // it, the CRC it may state is not yet known
    const bool whole = check->crc.in_body || check->crc.ended || check->first_length == first_line_room;
    if (check->first_length > 0 && check->first_line[0] == ';' && (header.has_crc || !whole)) {
        check->holding = true;
        hold_console_messages();
    }
    return true;
}

bool check_node_list_end(node_list_check* check, const char* path, bool read_whole)
{
    const bool held = check->holding;
    check->holding = false;
    const std::size_t length = first_line_length(check->first_line, check->first_length);
    list_header header;
    if (length > 0 && check->first_line[0] == ';') read_list_header(check->first_line, length, &header);
    if (!read_whole || !header.has_crc || header.stated_crc == check->crc.crc) {
        if (held) release_console_messages(true);
        return true;
    }
    if (held) release_console_messages(false);
    return fail_with("\n%s: the first line states CRC %05lu, the text gives %05u.\n", path,
                     static_cast<unsigned long>(header.stated_crc), static_cast<unsigned>(check->crc.crc));
}
