// Node list text as networks publish it: the first line of a list (or of a
// diff), which names the network, the date, the day number and the CRC of
// the text after it, and that CRC itself. Pure functions over bytes that the
// caller has read; nothing here opens a file or prints. Used by talvern's
// strict checks and by talvern-update.
//
// A published list reads, for example:
//
//   ;A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616
//   ;A
//   Zone,1,North_America,...
//   ...
//   <Ctrl-Z>
//
// The CRC is CRC-16 with the polynomial 0x1021, initial value 0, most
// significant bit first and no final XOR ("123456789" gives 0x31C3), over
// every byte from the first byte of the second line to the end of the text,
// CR and LF included, the Ctrl-Z that ends the text (and anything after it)
// excluded. It is taken over the CR LF form of the lines: an LF that no CR
// precedes counts as CR LF, so a list whose line ends were turned into LF
// still checks. Any other CR is an ordinary byte.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr unsigned char list_text_end = 0x1A;  // Ctrl-Z

// The plain CRC-16 (0x1021, MSB first, no final XOR) of `size` bytes, going
// on from `crc`; start from 0.
std::uint16_t crc16_bytes(std::uint16_t crc, const void* data, std::size_t size);

// The CRC of a list's text, fed in pieces of any size: the first line is
// passed over, the rest counted in its CR LF form up to a Ctrl-Z.
struct list_crc {
    std::uint16_t crc = 0;
    bool in_body = false;     // the first line's LF has been met
    bool ended = false;       // a Ctrl-Z has been met; later bytes count for nothing
    unsigned char last = 0;   // the last byte of the body counted
};

void feed_list_crc(list_crc* state, const void* data, std::size_t size);

// The CRC of a whole list's text held in memory.
std::uint16_t list_text_crc(const void* data, std::size_t size);

// The ways the CRC can be worked out, the first always there, the others
// where the processor has what they need. Every way gives the same CRC;
// the fastest the processor has is taken unless a test asks for a slower
// one, so that each way is checked on a processor that has a faster.
enum class crc_way : unsigned char { by_table, by_folding, by_wide_folding };
// The fastest way this processor has.
crc_way fastest_crc_way();
// From here on, no way faster than `way` (never one the processor lacks).
void limit_crc_way(crc_way way);

// The length of the first line of `data`, without its LF or CR LF (nor a
// Ctrl-Z that ends the text on it).
std::size_t first_line_length(const char* data, std::size_t size);

// What a first line says. Read leniently, since other networks vary the
// wording: the CRC is the digits after the line's last ':'; the date is a
// month named in words (in full or cut to three letters) with a day of the
// month next to it (an ordinal ending such as "3rd" allowed) and a
// four-digit year after it, or a yyyy-mm-dd date;
// the day number follows the words "Day number"; the network is the words
// between the ";A " flag and the word "Nodelist".
struct list_header {
    bool has_crc = false;
    std::uint32_t stated_crc = 0;   // as written; more than 65535 never matches
    bool has_date = false;
    int year = 0;
    int month = 0;                  // 1 to 12
    int day = 0;                    // 1 to the month's length
    bool has_day_number = false;
    int day_number = 0;
    bool has_network = false;       // the word "Nodelist" is there, so the words before it name the network
    char network[64] = {};          // blanks between words kept single; "" where none come before "Nodelist"
};

// Reads the first line `line` of `length` bytes (its line end may be left
// on or off). Fills every field that the line gives; never fails.
void read_list_header(const char* line, std::size_t length, list_header* header);

// Days since 1970-01-01 of a valid Gregorian date, for comparing dates.
long date_ordinal(int year, int month, int day);

// The month's English name, for messages ("January"); "" outside 1 to 12.
const char* month_name(int month);

// True when both lines have the word "Nodelist" and the same words before it
// (letter case ignored), none on both counting as the same.
bool same_network(const list_header& a, const list_header& b);

// Day of the year, 1 to 366, of a valid date.
int day_of_year(int year, int month, int day);

// One line of a text: where it starts and how long it is, its line end left
// out, and which line end it had.
struct text_line {
    std::size_t offset = 0;
    std::size_t length = 0;
    enum class ending : unsigned char { none, lf, cr_lf } end = ending::none;
};

// Reads the next line of the text from `*at`, lines of any length ended by
// LF or CR LF (a CR before anything else is an ordinary byte), the text
// ending at a Ctrl-Z or at the end of the data. A last line without a line
// end counts where it holds a byte. False, with nothing read, at the end of
// the text; `*at` moves past the line and its end.
bool next_text_line(const char* data, std::size_t size, std::size_t* at, text_line* line);
