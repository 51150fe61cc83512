// A text split into its lines, and the lines written out again as a list
// is written: the LFs found 64 bytes at a time, runs of CR LF lines copied
// in one piece.
#include "listtext/list_lines.h"

#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Appends line `index` of `text` with CR LF.
void append_line(const list_lines& text, std::size_t index, std::string* out)
{
    const text_line& line = text.lines[index];
    out->append(text.data + line.offset, line.length);
    out->append("\r\n", 2);
}

// One bit for each LF among the 64 bytes at `from`.
inline std::uint64_t line_feed_bits(const char* from)
{
#if defined(__SSE2__)
    const __m128i line_feed = _mm_set1_epi8('\n');
    auto part = [&](int i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i));
        return static_cast<std::uint64_t>(
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed))));
    };
    return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
#else
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < 64; ++i) bits |= std::uint64_t{from[i] == '\n'} << i;
    return bits;
#endif
}

// Calls `each(at)` for the place of every LF among the `size` bytes at
// `data`, in order, 64 bytes at a time where it can.
template <typename Each>
void for_each_newline(const char* data, std::size_t size, Each each)
{
    std::size_t at = 0;
    for (; size - at >= 64; at += 64) {
        for (std::uint64_t bits = line_feed_bits(data + at); bits != 0; bits &= bits - 1) {
            each(at + static_cast<std::size_t>(std::countr_zero(bits)));
        }
    }
    for (; at < size; ++at) {
        if (data[at] == '\n') each(at);
    }
}

// How many LFs the `size` bytes at `data` hold.
std::size_t count_newlines(const char* data, std::size_t size)
{
    std::size_t count = 0;
    std::size_t at = 0;
    for (; size - at >= 64; at += 64) {
        for (std::uint64_t bits = line_feed_bits(data + at); bits != 0; bits &= bits - 1) ++count;
    }
    for (; at < size; ++at) count += data[at] == '\n' ? 1 : 0;
    return count;
}

} // namespace

// Appends `count` lines of `text` from `first`, each with CR LF: the lines
// that have CR LF already, one after another in the text, in one piece.
void append_list_lines(const list_lines& text, std::size_t first, std::size_t count, std::string* out)
{
    std::size_t at = first;
    const std::size_t end = first + count;
    while (at < end) {
        std::size_t run = at;
        while (run < end && text.lines[run].end == text_line::ending::cr_lf) ++run;
        if (run > at) {
            const std::size_t from = text.lines[at].offset;
            const text_line& last = text.lines[run - 1];
            out->append(text.data + from, last.offset + last.length + 2 - from);
            at = run;
            continue;
        }
        append_line(text, at++, out);
    }
}

void split_list_lines(const char* data, std::size_t size, list_lines* text)
{
    text->data = data;
    text->lines.clear();
    // the text ends at a Ctrl-Z; its lines are counted first, so that the
    // list of them is made once, at its size
    const void* stop = std::memchr(data, list_text_end, size);
    const std::size_t end = stop != nullptr ? static_cast<std::size_t>(static_cast<const char*>(stop) - data) : size;
    const std::size_t newlines = count_newlines(data, end);
    text->lines.resize(newlines + 1);
    text_line* line = text->lines.data();
    std::size_t start = 0;
    for_each_newline(data, end, [&](std::size_t at) {
        const bool cr = at > start && data[at - 1] == '\r';
        *line++ = text_line{start, at - start - (cr ? 1 : 0), cr ? text_line::ending::cr_lf : text_line::ending::lf};
        start = at + 1;
    });
    // a last line without a line end counts where it holds a byte
    if (start < end) {
        *line = text_line{start, end - start, text_line::ending::none};
    } else {
        text->lines.pop_back();
    }
}

bool same_line(const list_lines& a, std::size_t a_line, const list_lines& b, std::size_t b_line)
{
    const text_line& x = a.lines[a_line];
    const text_line& y = b.lines[b_line];
    return x.length == y.length && std::memcmp(a.data + x.offset, b.data + y.offset, x.length) == 0;
}

void append_list_form(const list_lines& text, std::string* out)
{
    std::size_t size = 1;
    for (const text_line& line : text.lines) size += line.length + 2;
    out->reserve(out->size() + size);
    append_list_lines(text, 0, text.lines.size(), out);
    if (!text.lines.empty() && text.lines.back().end == text_line::ending::none) out->resize(out->size() - 2);
    out->push_back(static_cast<char>(list_text_end));
}
