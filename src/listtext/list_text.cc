// Node list text: the CRC by a table of 256 entries, and a first line read
// word by word.
#include "listtext/list_text.h"

#include "talvern/shared.h"

#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TALVERN_CRC_BY_CARRYLESS_MULTIPLY 1
#endif

namespace {

struct crc_table {
    std::uint16_t entries[256];
    constexpr crc_table() : entries{}
    {
        for (unsigned byte = 0; byte < 256; ++byte) {
            auto crc = static_cast<std::uint16_t>(byte << 8);
            for (int bit = 0; bit < 8; ++bit) {
                crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
            }
            entries[byte] = crc;
        }
    }
};

constexpr crc_table table;

inline std::uint16_t crc_step(std::uint16_t crc, unsigned char byte)
{
    return static_cast<std::uint16_t>((crc << 8) ^ table.entries[((crc >> 8) ^ byte) & 0xFF]);
}

std::uint16_t crc_by_table(std::uint16_t crc, const unsigned char* bytes, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) crc = crc_step(crc, bytes[i]);
    return crc;
}

#if defined(TALVERN_CRC_BY_CARRYLESS_MULTIPLY)

// The CRC of long runs, 64 bytes at a time by carry-less multiplication:
// the bytes read as one polynomial, first bit highest, are folded into four
// 128-bit remainders that stay equal to what they stand for modulo the CRC's
// polynomial, then into one, whose 16 bytes the table finishes.

// x^n modulo x^16 + 0x1021.
constexpr std::uint64_t power_of_x(unsigned n)
{
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000) r ^= 0x11021;
    }
    return r;
}

// A 128-bit remainder X = H x^64 + L, followed `distance` bits on by the
// 128 bits D, becomes H (x^(distance + 64) mod P) + L (x^distance mod P) + D:
// each product has fewer than 80 bits, so the sum fits in 128 again.
[[gnu::target("pclmul,ssse3")]] inline __m128i fold(__m128i x, __m128i constants, __m128i data)
{
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, constants, 0x11), _mm_clmulepi64_si128(x, constants, 0x00)), data);
}

// The 16 bytes in the other order.
[[gnu::target("pclmul,ssse3")]] inline __m128i reversed(__m128i bytes)
{
    return _mm_shuffle_epi8(bytes, _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
}

// 16 bytes at `at`, the first one the highest.
[[gnu::target("pclmul,ssse3")]] inline __m128i load_high_first(const unsigned char* at)
{
    return reversed(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

[[gnu::target("pclmul,ssse3")]] std::uint16_t crc_by_folding(std::uint16_t crc, const unsigned char* bytes,
                                                             std::size_t size)
{
    // the low lane multiplies L, the high lane H
    const __m128i by_128 =
        _mm_set_epi64x(static_cast<long long>(power_of_x(128 + 64)), static_cast<long long>(power_of_x(128)));
    const __m128i by_512 =
        _mm_set_epi64x(static_cast<long long>(power_of_x(512 + 64)), static_cast<long long>(power_of_x(512)));
    // a CRC to go on from counts as added to the first two bytes
    const __m128i start = _mm_set_epi64x(static_cast<long long>(std::uint64_t{crc} << 48), 0);
    __m128i a = _mm_xor_si128(load_high_first(bytes), start);
    __m128i b = load_high_first(bytes + 16);
    __m128i c = load_high_first(bytes + 32);
    __m128i d = load_high_first(bytes + 48);
    std::size_t at = 64;
    for (; size - at >= 64; at += 64) {
        a = fold(a, by_512, load_high_first(bytes + at));
        b = fold(b, by_512, load_high_first(bytes + at + 16));
        c = fold(c, by_512, load_high_first(bytes + at + 32));
        d = fold(d, by_512, load_high_first(bytes + at + 48));
    }
    __m128i x = fold(fold(fold(a, by_128, b), by_128, c), by_128, d);
    for (; size - at >= 16; at += 16) x = fold(x, by_128, load_high_first(bytes + at));
    unsigned char folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), reversed(x));
    return crc_by_table(crc_by_table(0, folded, sizeof folded), bytes + at, size - at);
}

[[gnu::target("pclmul,ssse3")]] inline __m128i load_bytes(const unsigned char* at)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// The LFs of `here` that no CR precedes, `prior` holding the 16 bytes before.
[[gnu::target("pclmul,ssse3")]] inline __m128i bare_line_feeds(__m128i prior, __m128i here)
{
    return _mm_andnot_si128(_mm_cmpeq_epi8(_mm_alignr_epi8(here, prior, 15), _mm_set1_epi8('\r')),
                            _mm_cmpeq_epi8(here, _mm_set1_epi8('\n')));
}

// Any LF among the 64 bytes r0 to r3 that no CR precedes; `before` holds
// the byte before r0 as its last.
[[gnu::target("pclmul,ssse3")]] inline bool holds_bare_line_feed(__m128i before, __m128i r0, __m128i r1, __m128i r2,
                                                                 __m128i r3)
{
    const __m128i any = _mm_or_si128(_mm_or_si128(bare_line_feeds(before, r0), bare_line_feeds(r0, r1)),
                                     _mm_or_si128(bare_line_feeds(r1, r2), bare_line_feeds(r2, r3)));
    return _mm_movemask_epi8(any) != 0;
}

[[gnu::target("pclmul,avx2")]] inline __m256i load_32_bytes(const unsigned char* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// Does the block of 64 bytes at `at` hold a line feed that no carriage
// return stands before (the byte before the block counts)?
[[gnu::target("pclmul,avx2")]] inline bool block_holds_bare_line_feed(const unsigned char* at)
{
    const __m256i line_feed = _mm256_set1_epi8('\n');
    const __m256i carriage_return = _mm256_set1_epi8('\r');
    const __m256i bare = _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi8(load_32_bytes(at - 1), carriage_return),
                                                             _mm256_cmpeq_epi8(load_32_bytes(at), line_feed)),
                                         _mm256_andnot_si256(_mm256_cmpeq_epi8(load_32_bytes(at + 31), carriage_return),
                                                             _mm256_cmpeq_epi8(load_32_bytes(at + 32), line_feed)));
    return !_mm256_testz_si256(bare, bare);
}

// The CRC of the 64-byte pieces from `bytes` up to the first that holds an
// LF that no CR precedes (`before` is the byte before them), going on from
// `*crc`; how many bytes it took, a multiple of 64 (0 for fewer than 128
// bytes, which the table takes as fast). Past the first piece, the bytes
// before each piece are read at one place back, 32 at a time.
[[gnu::target("pclmul,avx2")]] std::size_t crc_of_line_pieces(std::uint16_t* crc, const unsigned char* bytes,
                                                              std::size_t size, unsigned char before)
{
    if (size < 128) return 0;
    const __m128i r0 = load_bytes(bytes);
    const __m128i r1 = load_bytes(bytes + 16);
    const __m128i r2 = load_bytes(bytes + 32);
    const __m128i r3 = load_bytes(bytes + 48);
    if (holds_bare_line_feed(_mm_set1_epi8(static_cast<char>(before)), r0, r1, r2, r3)) return 0;
    const __m128i by_128 =
        _mm_set_epi64x(static_cast<long long>(power_of_x(128 + 64)), static_cast<long long>(power_of_x(128)));
    const __m128i by_512 =
        _mm_set_epi64x(static_cast<long long>(power_of_x(512 + 64)), static_cast<long long>(power_of_x(512)));
    const __m128i start = _mm_set_epi64x(static_cast<long long>(std::uint64_t{*crc} << 48), 0);
    __m128i a = _mm_xor_si128(reversed(r0), start);
    __m128i b = reversed(r1);
    __m128i c = reversed(r2);
    __m128i d = reversed(r3);
    const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                             10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    std::size_t at = 64;
    for (; size - at >= 64; at += 64) {
        if (block_holds_bare_line_feed(bytes + at)) break;
        const __m256i low = load_32_bytes(bytes + at);
        const __m256i high = load_32_bytes(bytes + at + 32);
        const __m256i low_first = _mm256_shuffle_epi8(low, reverse);
        const __m256i high_first = _mm256_shuffle_epi8(high, reverse);
        a = fold(a, by_512, _mm256_castsi256_si128(low_first));
        b = fold(b, by_512, _mm256_extracti128_si256(low_first, 1));
        c = fold(c, by_512, _mm256_castsi256_si128(high_first));
        d = fold(d, by_512, _mm256_extracti128_si256(high_first, 1));
    }
    const __m128i x = fold(fold(fold(a, by_128, b), by_128, c), by_128, d);
    unsigned char folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), reversed(x));
    *crc = crc_by_table(0, folded, sizeof folded);
    return at;
}

// The same with two 256-bit remainders, each two 128-bit ones side by side,
// for a processor that multiplies 256 bits at once.
[[gnu::target("pclmul,avx2,vpclmulqdq")]] std::size_t
crc_of_line_pieces_wide(std::uint16_t* crc, const unsigned char* bytes, std::size_t size, unsigned char before)
{
    if (size < 128) return 0;
    const __m256i low_start = load_32_bytes(bytes);
    const __m256i high_start = load_32_bytes(bytes + 32);
    if (holds_bare_line_feed(_mm_set1_epi8(static_cast<char>(before)), _mm256_castsi256_si128(low_start),
                             _mm256_extracti128_si256(low_start, 1), _mm256_castsi256_si128(high_start),
                             _mm256_extracti128_si256(high_start, 1))) {
        return 0;
    }
    const __m128i by_128 =
        _mm_set_epi64x(static_cast<long long>(power_of_x(128 + 64)), static_cast<long long>(power_of_x(128)));
    const __m256i by_512 =
        _mm256_set_epi64x(static_cast<long long>(power_of_x(512 + 64)), static_cast<long long>(power_of_x(512)),
                          static_cast<long long>(power_of_x(512 + 64)), static_cast<long long>(power_of_x(512)));
    const __m256i start = _mm256_set_epi64x(0, 0, static_cast<long long>(std::uint64_t{*crc} << 48), 0);
    const __m256i reverse = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11,
                                             10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    __m256i low = _mm256_xor_si256(_mm256_shuffle_epi8(low_start, reverse), start);
    __m256i high = _mm256_shuffle_epi8(high_start, reverse);
    std::size_t at = 64;
    for (; size - at >= 64; at += 64) {
        if (block_holds_bare_line_feed(bytes + at)) break;
        const __m256i next_low = load_32_bytes(bytes + at);
        const __m256i next_high = load_32_bytes(bytes + at + 32);
        low = _mm256_xor_si256(
            _mm256_xor_si256(_mm256_clmulepi64_epi128(low, by_512, 0x11), _mm256_clmulepi64_epi128(low, by_512, 0x00)),
            _mm256_shuffle_epi8(next_low, reverse));
        high = _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(high, by_512, 0x11),
                                                 _mm256_clmulepi64_epi128(high, by_512, 0x00)),
                                _mm256_shuffle_epi8(next_high, reverse));
    }
    const __m128i x = fold(fold(fold(_mm256_castsi256_si128(low), by_128, _mm256_extracti128_si256(low, 1)), by_128,
                                _mm256_castsi256_si128(high)),
                           by_128, _mm256_extracti128_si256(high, 1));
    unsigned char folded[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), reversed(x));
    *crc = crc_by_table(0, folded, sizeof folded);
    return at;
}

#endif

// What the processor has, and the limit a test may set below it.
crc_way processor_crc_way()
{
#if defined(TALVERN_CRC_BY_CARRYLESS_MULTIPLY)
    static const crc_way way = !(__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("avx2"))
                                   ? crc_way::by_table
                               : __builtin_cpu_supports("vpclmulqdq") ? crc_way::by_wide_folding
                                                                      : crc_way::by_folding;
    return way;
#else
    return crc_way::by_table;
#endif
}

crc_way crc_way_limit = crc_way::by_wide_folding;

[[maybe_unused]] bool can_fold()
{
    return processor_crc_way() >= crc_way::by_folding && crc_way_limit >= crc_way::by_folding;
}

[[maybe_unused]] bool can_fold_wide()
{
    return processor_crc_way() >= crc_way::by_wide_folding && crc_way_limit >= crc_way::by_wide_folding;
}

// The plain CRC of `size` bytes from `crc`, by folding where the run is long
// enough to pay and the processor can.
inline std::uint16_t crc_of_run(std::uint16_t crc, const unsigned char* bytes, std::size_t size)
{
#if defined(TALVERN_CRC_BY_CARRYLESS_MULTIPLY)
    if (size >= 128 && can_fold()) return crc_by_folding(crc, bytes, size);
#endif
    return crc_by_table(crc, bytes, size);
}

// The first LF at or after `from` and before `end` that no CR precedes, or
// `end`; `before` is the byte before `from`.
std::size_t next_bare_line_feed(const unsigned char* bytes, std::size_t from, std::size_t end, unsigned char before)
{
    std::size_t i = from;
    if (i < end && bytes[i] == '\n' && before != '\r') return i;
    ++i;
#if defined(__SSE2__)
    // 16 bytes and the 16 before them at a time
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i carriage_return = _mm_set1_epi8('\r');
    for (; i + 16 <= end; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i prior = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i - 1));
        const __m128i bare = _mm_andnot_si128(_mm_cmpeq_epi8(prior, carriage_return), _mm_cmpeq_epi8(here, line_feed));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(bare));
        if (bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(bits));
    }
#endif
    for (; i < end; ++i) {
        if (bytes[i] == '\n' && bytes[i - 1] != '\r') return i;
    }
    return end;
}

const char* const month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// One word of a first line: a run of letters or a run of digits.
struct header_word {
    const char* text;
    std::size_t length;
    bool digits;
};

constexpr std::size_t most_words = 64;

std::size_t split_words(const char* line, std::size_t length, header_word* words)
{
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < length && count < most_words) {
        const char c = line[i];
        const bool digit = is_decimal_digit(c);
        const bool letter = ascii_upper(c) != ascii_lower(c);
        if (!digit && !letter) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < length &&
               (digit ? is_decimal_digit(line[end]) : ascii_upper(line[end]) != ascii_lower(line[end]))) {
            ++end;
        }
        words[count++] = header_word{line + i, end - i, digit};
        i = end;
    }
    return count;
}

bool word_is(const header_word& word, const char* text)
{
    return word.length == std::strlen(text) && ascii_equal_blind(word.text, text, word.length);
}

// The number a word of at most nine digits gives, or -1.
long word_number(const header_word& word)
{
    if (!word.digits || word.length > 9) return -1;
    long value = 0;
    for (std::size_t i = 0; i < word.length; ++i) value = value * 10 + (word.text[i] - '0');
    return value;
}

// 1 to 12 for a month's name in full or cut to at least three letters.
int month_of(const header_word& word)
{
    if (word.digits || word.length < 3) return 0;
    for (int month = 0; month < 12; ++month) {
        const char* name = month_names[month];
        if (word.length <= std::strlen(name) && ascii_equal_blind(word.text, name, word.length)) return month + 1;
    }
    return 0;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_length(int year, int month)
{
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

bool set_date(list_header* header, long year, long month, long day)
{
    if (year < 1900 || year > 2999 || month < 1 || month > 12) return false;
    if (day < 1 || day > month_length(static_cast<int>(year), static_cast<int>(month))) return false;
    header->has_date = true;
    header->year = static_cast<int>(year);
    header->month = static_cast<int>(month);
    header->day = static_cast<int>(day);
    return true;
}

// "st", "nd", "rd" or "th" written right after the digits of `number`.
bool is_ordinal_ending(const header_word& word, const header_word& number)
{
    return number.digits && word.text == number.text + number.length &&
           (word_is(word, "st") || word_is(word, "nd") || word_is(word, "rd") || word_is(word, "th"));
}

void find_date(const header_word* words, std::size_t count, list_header* header)
{
    for (std::size_t i = 0; i < count; ++i) {
        const int month = month_of(words[i]);
        if (month == 0) continue;
        // "January 3, 1997" or "January 3rd, 1997"
        if (i + 2 < count) {
            const std::size_t year = i + 3 < count && is_ordinal_ending(words[i + 2], words[i + 1]) ? i + 3 : i + 2;
            if (set_date(header, word_number(words[year]), month, word_number(words[i + 1]))) return;
        }
        // "3 January 1997" or "3rd January 1997"
        if (i >= 1 && i + 1 < count) {
            const std::size_t day = i >= 2 && is_ordinal_ending(words[i - 1], words[i - 2]) ? i - 2 : i - 1;
            if (set_date(header, word_number(words[i + 1]), month, word_number(words[day]))) return;
        }
    }
    // "1997-01-03"
    for (std::size_t i = 0; i + 2 < count; ++i) {
        if (words[i].length == 4 &&
            set_date(header, word_number(words[i]), word_number(words[i + 1]), word_number(words[i + 2]))) {
            return;
        }
    }
}

} // namespace

std::uint16_t crc16_bytes(std::uint16_t crc, const void* data, std::size_t size)
{
    return crc_of_run(crc, static_cast<const unsigned char*>(data), size);
}

void feed_list_crc(list_crc* state, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    if (state->ended) return;
    if (!state->in_body) {
        while (i < size && bytes[i] != '\n') {
            if (bytes[i] == list_text_end) {
                state->ended = true;
                return;
            }
            ++i;
        }
        if (i == size) return;
        state->in_body = true;
        ++i;
    }
    // the text ends at a Ctrl-Z
    std::size_t end = size;
    if (const void* stop = std::memchr(bytes + i, list_text_end, size - i)) {
        end = static_cast<std::size_t>(static_cast<const unsigned char*>(stop) - bytes);
        state->ended = true;
    }
    if (i == end) return;
    // runs between the LFs that no CR precedes, each such LF counted after
    // the CR that it stands for
    std::uint16_t crc = state->crc;
    unsigned char last = state->last;
    while (i < end) {
#if defined(TALVERN_CRC_BY_CARRYLESS_MULTIPLY)
        // the common text, CR LF lines, folded while it lasts
        if (can_fold()) {
            const std::size_t taken = can_fold_wide() ? crc_of_line_pieces_wide(&crc, bytes + i, end - i, last)
                                                      : crc_of_line_pieces(&crc, bytes + i, end - i, last);
            if (taken > 0) {
                i += taken;
                last = bytes[i - 1];
                continue;
            }
        }
#endif
        // then up to the next LF that no CR precedes, which counts as CR LF
        const std::size_t bare = next_bare_line_feed(bytes, i, end, last);
        crc = crc_of_run(crc, bytes + i, bare - i);
        if (bare == end) break;
        crc = crc_step(crc_step(crc, '\r'), '\n');
        i = bare + 1;
        last = '\n';
    }
    state->crc = crc;
    state->last = bytes[end - 1];
}

std::uint16_t list_text_crc(const void* data, std::size_t size)
{
    list_crc state;
    feed_list_crc(&state, data, size);
    return state.crc;
}

std::size_t first_line_length(const char* data, std::size_t size)
{
    std::size_t length = 0;
    while (length < size && data[length] != '\n' && static_cast<unsigned char>(data[length]) != list_text_end) {
        ++length;
    }
    if (length < size && data[length] == '\n' && length > 0 && data[length - 1] == '\r') --length;
    return length;
}

void read_list_header(const char* line, std::size_t length, list_header* header)
{
    *header = list_header{};
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) --length;

    // the CRC: the digits after the last ':'
    for (std::size_t i = length; i > 0; --i) {
        if (line[i - 1] != ':') continue;
        std::size_t at = i;
        while (at < length && (line[at] == ' ' || line[at] == '\t')) ++at;
        std::uint32_t value = 0;
        std::size_t digits = 0;
        for (; at < length && is_decimal_digit(line[at]); ++at, ++digits) {
            if (value < 1000000) value = value * 10 + static_cast<std::uint32_t>(line[at] - '0');
        }
        if (digits > 0) {
            header->has_crc = true;
            header->stated_crc = value;
        }
        break;
    }

    header_word words[most_words];
    const std::size_t count = split_words(line, length, words);
    find_date(words, count, header);

    for (std::size_t i = 0; i + 2 < count; ++i) {
        if (word_is(words[i], "day") && word_is(words[i + 1], "number") && word_number(words[i + 2]) >= 0) {
            header->has_day_number = true;
            header->day_number = static_cast<int>(word_number(words[i + 2]));
            break;
        }
    }

    // the network: the words after the ";A" flag and before "Nodelist"
    std::size_t first = 0;
    if (length > 0 && line[0] == ';' && count > 0 && words[0].text == line + 1 && words[0].length == 1) first = 1;
    for (std::size_t i = first; i < count; ++i) {
        if (!word_is(words[i], "nodelist")) continue;
        header->has_network = true;
        const char* start = words[first].text;
        const char* end = words[i].text;
        std::size_t out = 0;
        bool blank = false;
        for (const char* c = start; c < end && out + 1 < sizeof header->network; ++c) {
            if (*c == ' ' || *c == '\t') {
                blank = out > 0;
                continue;
            }
            if (blank && out + 2 < sizeof header->network) header->network[out++] = ' ';
            blank = false;
            header->network[out++] = *c;
        }
        header->network[out] = '\0';
        break;
    }
}

long date_ordinal(int year, int month, int day)
{
    // days from the civil calendar, counted from 1970-01-01
    const int y = month <= 2 ? year - 1 : year;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long year_of_era = y - era * 400;
    const long day_of_year = (153L * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

const char* month_name(int month) { return month >= 1 && month <= 12 ? month_names[month - 1] : ""; }

bool same_network(const list_header& a, const list_header& b)
{
    const std::size_t length = std::strlen(a.network);
    return a.has_network && b.has_network && length == std::strlen(b.network) && ascii_equal_blind(a.network, b.network, length);
}

int day_of_year(int year, int month, int day)
{
    return static_cast<int>(date_ordinal(year, month, day) - date_ordinal(year, 1, 1)) + 1;
}

bool next_text_line(const char* data, std::size_t size, std::size_t* at, text_line* line)
{
    std::size_t start = *at;
    if (start >= size || static_cast<unsigned char>(data[start]) == list_text_end) return false;
    const void* found = std::memchr(data + start, '\n', size - start);
    std::size_t end = found != nullptr ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
    // a Ctrl-Z ends the text, also inside a line
    if (const void* stop = std::memchr(data + start, list_text_end, end - start)) {
        const auto length = static_cast<std::size_t>(static_cast<const char*>(stop) - data) - start;
        *line = text_line{start, length, text_line::ending::none};
        *at = start + length;
        return true;
    }
    if (end == size) {
        *line = text_line{start, size - start, text_line::ending::none};
        *at = size;
        return true;
    }
    const bool cr = end > start && data[end - 1] == '\r';
    *line = text_line{start, end - start - (cr ? 1 : 0), cr ? text_line::ending::cr_lf : text_line::ending::lf};
    *at = end + 1;
    return true;
}

crc_way fastest_crc_way() { return processor_crc_way(); }

void limit_crc_way(crc_way way) { crc_way_limit = way; }
