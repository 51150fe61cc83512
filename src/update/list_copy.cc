// One copy of a list or a diff, read in one place.
#include "update/list_copy.h"

#include "update/node_diff.h"
#include "update/series_rules.h"

#include <utility>

const list_lines& lines_of(list_copy* copy)
{
    if (copy->lines_pending) {
        split_list_lines(copy->bytes.data(), copy->bytes.size(), &copy->text);
        copy->lines_pending = false;
    }
    // Lines are held as offsets, so they outlive a move of the string, but the pointer may not: a
    // short string's characters sit inside the object itself.
    copy->text.data = copy->bytes.data();
    return copy->text;
}

void read_list_copy(list_copy* copy, bool mend)
{
    copy->lines_pending = false;
    if (mend) mend_text(&copy->bytes, &copy->byte_order_mark, &copy->line_ends_mended);
    // Taken only after mending, which may change the buffer and its length.
    const char* data = copy->bytes.data();
    const std::size_t size = copy->bytes.size();
    split_list_lines(data, size, &copy->text);
    copy->header = list_header{};
    if (!copy->text.lines.empty())
        read_list_header(data + copy->text.lines[0].offset, copy->text.lines[0].length, &copy->header);
    copy->is_diff = looks_like_node_diff(copy->text);
    copy->crc = list_text_crc(data, size);
}

void take_written_list(list_copy* copy, std::string bytes, const list_header& header, std::uint16_t crc)
{
    copy->bytes = std::move(bytes);
    copy->text.lines.clear();
    // Until lines_of() runs, `text` has no lines and its data pointer may be stale, so readers
    // must go through that call.
    copy->lines_pending = true;
    copy->header = header;
    copy->crc = crc;
    copy->is_diff = false;
    copy->byte_order_mark = false;
    copy->line_ends_mended = false;
}

void release_list_copy(list_copy* copy)
{
    copy->bytes.clear();
    // clear() alone keeps the capacity; shrink_to_fit() asks for the memory back.
    copy->bytes.shrink_to_fit();
    copy->text.lines.clear();
    copy->text.lines.shrink_to_fit();
}
