// DOS text files on Linux: the configuration file and the node lists are
// read as DOS wrote them. Each CR LF pair arrives as one newline, a CR that
// no LF follows stays an ordinary character, and a Ctrl-Z byte (0x1A) ends
// the text as if the file ended there. A line holds at most 255 characters
// (with its newline); the rest of a longer line arrives as further lines.
// Reads through a buffer of its own in blocks of text_file_buffer_size
// bytes, and hands lines out from that buffer without copying them; knows
// nothing of what the lines mean.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr std::size_t text_file_buffer_size = 65536;

// Room before the block that a read fills, for the start of a line that the
// block before held: less than one longest line.
constexpr std::size_t text_file_carry_size = 256;

constexpr std::size_t longest_text_line = 255;

// The newlines of the buffer are sought 64 bytes at a time, one bit a byte;
// the buffer holds this many bytes more, so that the 64 from any place
// below `filled` can be read whole.
constexpr std::size_t text_file_scan_size = 64;
constexpr std::size_t no_scan = ~std::size_t{0};

struct text_file {
    int descriptor = -1;
    // Set before open_text_file where a check must see the very bytes that
    // the lines are made of: each block as it is read, up to the Ctrl-Z.
    void (*watch_block)(void* watcher, const unsigned char* block, std::size_t size) = nullptr;
    void* watcher = nullptr;
    bool at_end = false;     // a read has met the end of the text
    bool failed = false;     // a read failed for another reason (a device error)
    bool text_ends = false;  // the buffer holds the Ctrl-Z that ends the text
    std::size_t position = 0;  // the next byte of the text in `buffer`
    std::size_t filled = 0;    // the end of the bytes read into `buffer`
    // the first newline at or after `position` when it is not below it
    // (filled when the buffer holds none there); below it, not yet sought
    std::size_t newline_at = 0;
    // the byte that the terminator of a cut line covers, put back before
    // the next line is sought
    std::size_t held_at = 0;
    unsigned char held = 0;
    bool holding = false;
    // the 64 bytes from `scanned_at` (a multiple of 64 that lies within
    // `filled` with all 64 of them, or no_scan when not yet sought): one
    // bit for each newline among them that is not before `position`.
    // Every line that next_text_line gives, and every refill, sets no_scan,
    // so a piece is only kept while nothing is held and the text goes on.
    std::size_t scanned_at = no_scan;
    std::uint64_t newlines = 0;
    // one byte more, for the terminator after the text's last byte, and the
    // room for reading the last 64 bytes whole
    unsigned char buffer[text_file_carry_size + text_file_buffer_size + 1 + text_file_scan_size];

    text_file() = default;
    text_file(const text_file&) = delete;
    text_file& operator=(const text_file&) = delete;
    ~text_file();
};

// One line as it stands in the file's buffer: `length` characters from
// `text` and a terminator after them, then a newline where `newline` is set
// (a CR LF or an LF in the file, not counted in `length`, and not in the
// buffer). Valid until the next read from the file.
struct file_line {
    const char* text;
    std::size_t length;
    bool newline;
};

// Opens `path` for text reading. False when it cannot be opened, is no
// regular file (a directory, a device, a pipe), or cannot be read at all.
// Prints nothing.
bool open_text_file(text_file* file, const char* path);

// The next line, as read_text_line with a buffer of longest + 1 bytes would
// deliver it (longest is 1 to 255): at most `longest` characters counting
// the newline. True when a line was read; false at the end of the text
// (at_end is set) or when a read failed (failed is set, and the partial line
// is dropped). A last line without a newline is read like any other and may
// set at_end.
bool next_text_line(text_file* file, file_line* line, std::size_t longest = longest_text_line);

// One bit for each newline among the 64 bytes from `from`.
inline std::uint64_t newline_bits(const unsigned char* from)
{
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    auto part = [&](int i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * i));
        return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline)));
    };
    const std::uint32_t low = part(0) | part(1) << 16;
    const std::uint32_t high = part(2) | part(3) << 16;
    return std::uint64_t{high} << 32 | low;
#else
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < text_file_scan_size; ++i) bits |= std::uint64_t{from[i] == '\n'} << i;
    return bits;
#endif
}

// The reading state of a file, taken out of it into a caller's local
// variables while its lines come the common way, so that handing a line
// out touches nothing in memory but the line's terminator. Taken with
// take_text_cursor, given back with give_back_text_cursor before the file
// is used any other way.
struct text_cursor {
    unsigned char* buffer;
    std::size_t position;
    std::size_t last_piece;  // the last place where 64 bytes below `filled` can be read whole
    std::size_t newline_at;
    std::size_t scanned_at;
    std::uint64_t newlines;
    bool pending;  // a held byte, the end or a failed read: next_text_line's to handle
};

inline text_cursor take_text_cursor(text_file* file)
{
    return text_cursor{file->buffer, file->position, file->filled - text_file_scan_size,
                       file->newline_at, file->scanned_at, file->newlines,
                       file->holding || file->at_end || file->failed};
}

inline void give_back_text_cursor(text_file* file, const text_cursor& cursor)
{
    file->position = cursor.position;
    file->newline_at = cursor.newline_at;
    file->scanned_at = cursor.scanned_at;
    file->newlines = cursor.newlines;
}

// The common line: one whose newline lies within the 64-byte pieces that
// the buffer holds whole, in a file with nothing pending. Each piece is
// sought once, and each line takes the lowest of its newline bits that are
// left. False for every other case, which next_text_line then reads (after
// the cursor is given back): the cursor is left so that it may.
inline bool next_line_in_cursor(text_cursor* cursor, file_line* line)
{
    const std::size_t position = cursor->position;
    std::size_t at = cursor->scanned_at;
    std::uint64_t bits = cursor->newlines;
    if (at == no_scan) {
        // only a piece sought since the last line that next_text_line gave
        // is kept, so a held byte, the end or a failed read shows here
        if (cursor->pending) return false;
        at = position & ~(text_file_scan_size - 1);
        if (at > cursor->last_piece) return false;
        bits = newline_bits(cursor->buffer + at) & (~std::uint64_t{0} << (position - at));
    }
    if (bits == 0) {
        // the last piece to seek: whole below `filled` (which is never
        // below the carry room), and not past the longest line's newline
        const std::size_t last = std::min(cursor->last_piece, position + longest_text_line);
        do {
            at += text_file_scan_size;
            if (at > last) return false;
            bits = newline_bits(cursor->buffer + at);
        } while (bits == 0);
    }
    // the newline lies below `filled`: only the line's length is in doubt,
    // and a CR LF there counts as one character
    const std::size_t end = at + static_cast<std::size_t>(std::countr_zero(bits)) - position;
    unsigned char* start = cursor->buffer + position;
    const std::size_t length = (end > 0 && start[end - 1] == '\r') ? end - 1 : end;
    if (length >= longest_text_line) {
        cursor->newline_at = position + end;  // the line is cut before it
        return false;
    }
    cursor->scanned_at = at;
    cursor->newlines = bits & (bits - 1);
    start[length] = '\0';
    *line = file_line{reinterpret_cast<const char*>(start), length, true};
    cursor->position = position + end + 1;
    return true;
}

// The same for a caller that keeps no cursor: the common line quickly,
// every other one from next_text_line.
inline bool next_text_line_quickly(text_file* file, file_line* line)
{
    text_cursor cursor = take_text_cursor(file);
    const bool quick = next_line_in_cursor(&cursor, line);
    give_back_text_cursor(file, cursor);
    return quick || next_text_line(file, line);
}

// Reads the next line into `line` as fgets does: at most size - 1
// characters, up to and including a newline when it fits, then a terminator.
// True when a line was read. False when the end of the text was met before
// any character (at_end is then set) or when a read failed (failed is set,
// and the partial line is dropped). A last line without a newline is read
// like any other and sets at_end.
bool read_text_line(text_file* file, char* line, std::size_t size);

// Reads the rest of the text, lines unread, so that a watcher sees all of
// it. False when a read failed (failed is set); at_end is set otherwise.
bool pass_over_text(text_file* file);

// Closes the file; harmless on a file that is not open.
void close_text_file(text_file* file);
