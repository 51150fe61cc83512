// Fuzz target: the node list text. The input is a list's text. The first
// line is read as a header (its fields stay in their ranges, its network is
// a bounded string); the CRC fed whole, byte by byte and in two pieces is
// the same, and is the CRC of the text's CR LF form worked out here the
// slow way; and the lines that next_text_line hands out, put back together
// with their line ends, are the text up to its first Ctrl-Z byte for byte.
#include "fuzz_checks.h"
#include "listtext/list_text.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The CRC by its definition: skip the first line, count the rest up to a
// Ctrl-Z with every lone LF as CR LF.
std::uint16_t crc_the_slow_way(const char* data, std::size_t size)
{
    std::size_t i = 0;
    while (i < size && data[i] != '\n' && data[i] != '\x1A') ++i;
    if (i == size || data[i] == '\x1A') return 0;
    ++i;
    std::string body;
    for (; i < size && data[i] != '\x1A'; ++i) {
        if (data[i] == '\n' && (body.empty() || body.back() != '\r')) body += '\r';
        body += data[i];
    }
    std::uint16_t crc = 0;
    for (const char c : body) {
        crc = static_cast<std::uint16_t>(crc ^ (static_cast<unsigned char>(c) << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const auto* data = reinterpret_cast<const char*>(bytes);

    list_header header;
    const std::size_t first = first_line_length(data, size);
    fuzz_require(first <= size, "the first line lies inside the text");
    read_list_header(data, first, &header);
    fuzz_require(std::memchr(header.network, '\0', sizeof header.network) != nullptr, "the network is terminated");
    if (header.has_date) {
        fuzz_require(header.month >= 1 && header.month <= 12, "a month from 1 to 12");
        fuzz_require(header.day >= 1 && header.day <= 31, "a day from 1 to 31");
        fuzz_require(header.year >= 1900 && header.year <= 2999, "a year of four digits");
        const int day = day_of_year(header.year, header.month, header.day);
        fuzz_require(day >= 1 && day <= 366, "a day of the year from 1 to 366");
    }
    fuzz_require(!header.has_day_number || header.day_number >= 0, "a day number is not negative");

    const std::uint16_t whole = list_text_crc(data, size);
    fuzz_require(whole == crc_the_slow_way(data, size), "the CRC is that of the CR LF form");
    list_crc pieces;
    const std::size_t cut = size == 0 ? 0 : static_cast<unsigned char>(data[0]) % (size + 1);
    feed_list_crc(&pieces, data, cut);
    feed_list_crc(&pieces, data + cut, size - cut);
    fuzz_require(pieces.crc == whole, "the CRC fed in two pieces is the same");
    list_crc single;
    for (std::size_t i = 0; i < size; ++i) feed_list_crc(&single, data + i, 1);
    fuzz_require(single.crc == whole, "the CRC fed byte by byte is the same");

    std::string rebuilt;
    std::size_t at = 0;
    text_line line;
    while (next_text_line(data, size, &at, &line)) {
        fuzz_require(line.offset + line.length <= size, "a line lies inside the text");
        fuzz_require(std::memchr(data + line.offset, '\n', line.length) == nullptr, "a line holds no LF");
        fuzz_require(std::memchr(data + line.offset, 0x1A, line.length) == nullptr, "a line holds no Ctrl-Z");
        rebuilt.append(data + line.offset, line.length);
        if (line.end == text_line::ending::lf) rebuilt += "\n";
        if (line.end == text_line::ending::cr_lf) rebuilt += "\r\n";
    }
    const void* stop = std::memchr(data, 0x1A, size);
    const std::size_t text_size =
        stop != nullptr ? static_cast<std::size_t>(static_cast<const char*>(stop) - data) : size;
    fuzz_require(rebuilt.size() == text_size && std::memcmp(rebuilt.data(), data, text_size) == 0,
                 "the lines with their ends are the text");
    return 0;
}
