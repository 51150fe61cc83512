// One copy of a list or a diff, read in one place.
#include "update/list_copy.h"

#include "update/series_rules.h"

const list_lines& lines_of(list_copy* copy)
{
    copy->text.data = copy->bytes.data();
    return copy->text;
}

void read_list_copy(list_copy* copy, bool mend)
{
    if (mend) mend_text(&copy->bytes, &copy->byte_order_mark, &copy->line_ends_mended);
    const char* data = copy->bytes.data();
    const std::size_t size = copy->bytes.size();
    split_list_lines(data, size, &copy->text);
    copy->header = list_header{};
    if (!copy->text.lines.empty())
        read_list_header(data + copy->text.lines[0].offset, copy->text.lines[0].length, &copy->header);
    copy->is_diff = looks_like_node_diff(copy->text);
    copy->crc = list_text_crc(data, size);
}

void release_list_copy(list_copy* copy)
{
    copy->bytes.clear();
    copy->bytes.shrink_to_fit();
    copy->text.lines.clear();
    copy->text.lines.shrink_to_fit();
}
