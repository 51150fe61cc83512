// The ARC reader: a walk over the member headers, and one unpacker per
// method. Every unpacker reads only the member's own packed bytes and writes
// no more than the unpacked size that the header states (itself within the
// archive bounds), so that hostile bytes can neither reach past the archive
// nor make it allocate more than those bounds; every loop moves through the
// packed bytes or through a table of fixed size.
#include "update/arc_archive.h"

#include "platform/console.h"
#include "platform/shown_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr unsigned char header_mark = 0x1A;
constexpr std::size_t header_size = 29;
constexpr std::size_t old_header_size = 25;  // method 1: no unpacked size
constexpr std::size_t name_size = 13;
constexpr unsigned char run_mark = 0x90;

std::uint16_t crc_table_entry(unsigned index)
{
    unsigned crc = index;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    return static_cast<std::uint16_t>(crc);
}

struct crc_table {
    std::uint16_t entries[256];
    crc_table()
    {
        for (unsigned index = 0; index < 256; ++index) entries[index] = crc_table_entry(index);
    }
};

unsigned read_u16(const unsigned char* at) { return at[0] | static_cast<unsigned>(at[1]) << 8; }

std::uint32_t read_u32(const unsigned char* at)
{
    return at[0] | static_cast<std::uint32_t>(at[1]) << 8 | static_cast<std::uint32_t>(at[2]) << 16 |
           static_cast<std::uint32_t>(at[3]) << 24;
}


// A member's name as a message shows it: a control byte as \xNN, so that a
// stranger's name cannot move the cursor or forge a line.
std::string shown(const std::string& name) { return shown_safely(name, shown_tab::escaped, shown_digits::upper); }

// The part of a name after its last '/' or '\'.
std::string base_name_of(const std::string& path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Where the unpacked bytes go: into `out`, no further than `limit`, through
// the run-length step where the method has one.
struct unpacked_output {
    std::string* out = nullptr;
    std::size_t limit = 0;
    bool runs = false;
    bool run_follows = false;  // the last byte was the run mark
    unsigned char last = 0;    // the byte a run repeats
    bool over = false;         // more than `limit` came
};

bool put_byte(unpacked_output* output, unsigned char byte)
{
    if (output->out->size() >= output->limit) {
        output->over = true;
        return false;
    }
    output->out->push_back(static_cast<char>(byte));
    return true;
}

// One byte of the method's own output; false once past the limit.
bool put(unpacked_output* output, unsigned char byte)
{
    if (!output->runs) return put_byte(output, byte);
    if (output->run_follows) {
        output->run_follows = false;
        if (byte == 0) return put_byte(output, run_mark);
        // the byte before the mark, `byte` times in all
        for (unsigned count = 1; count < byte; ++count) {
            if (!put_byte(output, output->last)) return false;
        }
        return true;
    }
    if (byte == run_mark) {
        output->run_follows = true;
        return true;
    }
    output->last = byte;
    return put_byte(output, byte);
}

// What the packed bytes of one member say.
enum class unpacking { whole, over, damaged };

struct packed_input {
    const unsigned char* data;
    std::size_t size;
};

unpacking unpack_plain(packed_input input, unpacked_output* output)
{
    for (std::size_t at = 0; at < input.size; ++at) {
        if (!put(output, input.data[at])) return unpacking::over;
    }
    return unpacking::whole;
}

// Method 4: the number of nodes (at most 256), each node's two children
// (a node's index, or -1 - a byte, -257 being the end), then the code, its
// bits taken from the low bit of each byte up, up to the end code or the
// end of the bytes.
unpacking unpack_squeezed(packed_input input, unpacked_output* output, const char** reason)
{
    constexpr int end_of_data = 256;
    if (input.size < 2) {
        *reason = "the Huffman tree is cut short";
        return unpacking::damaged;
    }
    const unsigned nodes = read_u16(input.data);
    if (nodes > 256) {
        *reason = "the Huffman tree has more than 256 nodes";
        return unpacking::damaged;
    }
    if (input.size < 2 + 4 * std::size_t{nodes}) {
        *reason = "the Huffman tree is cut short";
        return unpacking::damaged;
    }
    if (nodes == 0) return unpacking::whole;  // nothing was squeezed
    int children[256][2];
    for (unsigned node = 0; node < nodes; ++node) {
        for (int side = 0; side < 2; ++side) {
            const unsigned raw = read_u16(input.data + 2 + 4 * node + 2 * side);
            const int child = raw >= 0x8000 ? static_cast<int>(raw) - 0x10000 : static_cast<int>(raw);
            if (child >= static_cast<int>(nodes) || child < -1 - end_of_data) {
                *reason = "the Huffman tree is damaged";
                return unpacking::damaged;
            }
            children[node][side] = child;
        }
    }
    int node = 0;
    for (std::size_t at = 2 + 4 * std::size_t{nodes}; at < input.size; ++at) {
        for (int bit = 0; bit < 8; ++bit) {
            const int child = children[node][(input.data[at] >> bit) & 1];
            if (child >= 0) {
                node = child;
                continue;
            }
            const int value = -1 - child;
            if (value == end_of_data) return unpacking::whole;
            if (!put(output, static_cast<unsigned char>(value))) return unpacking::over;
            node = 0;
        }
    }
    // ARC's own squeezer leaves the end code out at times: the end of the
    // packed bytes ends the code too (the size and the CRC tell whether all
    // came)
    return unpacking::whole;
}

// Methods 8 and 9: LZW whose codes grow from 9 bits to `widest`, code 256
// clearing the table. The codes come in groups of as many bytes as the code
// has bits (eight codes a group), each taken from the low bit up; a group
// ends early where the code size changes or the table is cleared, its
// remaining bits unused.
struct growing_codes {
    packed_input input;
    std::size_t at = 0;  // the next group's first byte
    unsigned char group[16] = {};
    std::size_t group_bits = 0;  // the bits of the group that can start a code
    std::size_t bit = 0;         // the next code's first bit in the group
    unsigned width = 9;
    unsigned widest = 12;
    unsigned largest_code = 511;  // the largest code of this width
    unsigned next_free = 257;     // the table's next entry
    bool cleared = false;
};

constexpr unsigned clear_code = 256;

// The next code, or -1 where the packed bytes end.
int next_growing_code(growing_codes* codes)
{
    if (codes->cleared || codes->bit >= codes->group_bits || codes->next_free > codes->largest_code) {
        if (codes->next_free > codes->largest_code) {
            ++codes->width;
            codes->largest_code = codes->width == codes->widest ? 1u << codes->widest : (1u << codes->width) - 1;
        }
        if (codes->cleared) {
            codes->width = 9;
            codes->largest_code = 511;
            codes->cleared = false;
        }
        std::size_t length = codes->input.size - codes->at;
        if (length > codes->width) length = codes->width;
        codes->bit = 0;
        codes->group_bits = 0;
        // the last bytes, too few for a code, are the end
        if (length * 8 < codes->width) {
            codes->at = codes->input.size;
            return -1;
        }
        std::memset(codes->group, 0, sizeof codes->group);
        std::memcpy(codes->group, codes->input.data + codes->at, length);
        codes->at += length;
        codes->group_bits = length * 8 - (codes->width - 1);
    }
    unsigned code = 0;
    for (unsigned taken = 0; taken < codes->width; ++taken) {
        const std::size_t bit = codes->bit + taken;
        code |= static_cast<unsigned>((codes->group[bit / 8] >> (bit % 8)) & 1) << taken;
    }
    codes->bit += codes->width;
    return static_cast<int>(code);
}

struct lzw_table {
    std::uint16_t prefix[1u << 13];
    unsigned char suffix[1u << 13];
    unsigned char stack[(1u << 13) + 1];
};

unpacking unpack_growing(packed_input input, unsigned widest, unpacked_output* output, lzw_table* table,
                         const char** reason)
{
    growing_codes codes;
    codes.input = input;
    codes.widest = widest;
    const unsigned table_size = 1u << widest;
    int first = next_growing_code(&codes);
    if (first < 0) return unpacking::whole;
    if (first >= 256) {
        *reason = "the LZW code starts with no byte";
        return unpacking::damaged;
    }
    unsigned old = static_cast<unsigned>(first);
    unsigned char last_first = static_cast<unsigned char>(first);  // the first byte of the last string
    if (!put(output, last_first)) return unpacking::over;
    for (;;) {
        int read = next_growing_code(&codes);
        if (read < 0) return unpacking::whole;
        if (static_cast<unsigned>(read) == clear_code) {
            codes.cleared = true;
            codes.next_free = 257;
            read = next_growing_code(&codes);
            if (read < 0) return unpacking::whole;
            if (read >= 256) {
                *reason = "the LZW code goes on with no byte after a clear code";
                return unpacking::damaged;
            }
            old = static_cast<unsigned>(read);
            last_first = static_cast<unsigned char>(read);
            if (!put(output, last_first)) return unpacking::over;
            continue;
        }
        unsigned code = static_cast<unsigned>(read);
        if (code > codes.next_free || code >= table_size) {
            *reason = "an LZW code past the table";
            return unpacking::damaged;
        }
        std::size_t depth = 0;
        if (code == codes.next_free) {
            // the string that this code is about to name: the last one and its own first byte
            table->stack[depth++] = last_first;
            code = old;
        }
        // each entry's prefix is an earlier entry, so the walk ends within the table
        while (code > clear_code) {
            table->stack[depth++] = table->suffix[code];
            code = table->prefix[code];
        }
        last_first = static_cast<unsigned char>(code);
        table->stack[depth++] = last_first;
        while (depth > 0) {
            if (!put(output, table->stack[--depth])) return unpacking::over;
        }
        if (codes.next_free < table_size) {
            table->prefix[codes.next_free] = static_cast<std::uint16_t>(old);
            table->suffix[codes.next_free] = last_first;
            ++codes.next_free;
        }
        old = static_cast<unsigned>(read);
    }
}

// Methods 5 to 7: 12-bit codes, two in three bytes (the first code's high
// eight bits, its low four and the second's high four, the second's low
// eight). The table of 4,096 entries is filled from the start with the 256
// bytes and then one entry for each code after the first, until it is full;
// where an entry goes is found by a hash of its prefix and byte, a taken
// place leading to the end of that place's chain and from there 101 places
// on to the first free one.
constexpr unsigned fixed_table_size = 4096;
constexpr std::uint16_t no_prefix = 0xFFFF;

struct fixed_table {
    bool used[fixed_table_size];
    std::uint16_t next[fixed_table_size];  // the chain of places that one hash gave; 0 ends it
    std::uint16_t prefix[fixed_table_size];
    unsigned char suffix[fixed_table_size];
    unsigned char stack[fixed_table_size + 1];
    unsigned count;
    bool new_hash;
};

unsigned fixed_hash(const fixed_table& table, unsigned prefix, unsigned byte)
{
    const std::uint32_t sum = (prefix + byte) & 0xFFFF;
    if (table.new_hash) return (sum * 15073) & 0x0FFF;
    const std::uint32_t square = (sum | 0x0800) * (sum | 0x0800);  // the middle 12 bits of the square
    return (square >> 6) & 0x0FFF;
}

// Places the entry for `prefix` and `byte`; the table has a free place.
void add_fixed_entry(fixed_table* table, unsigned prefix, unsigned char byte)
{
    unsigned place = fixed_hash(*table, prefix, byte);
    if (table->used[place]) {
        // each link leads to a place taken later, so the chain ends
        while (table->next[place] != 0) place = table->next[place];
        const unsigned end = place;
        place = (end + 101) & 0x0FFF;
        while (table->used[place]) place = (place + 1) & 0x0FFF;
        table->next[end] = static_cast<std::uint16_t>(place);
    }
    table->used[place] = true;
    table->next[place] = 0;
    table->prefix[place] = static_cast<std::uint16_t>(prefix);
    table->suffix[place] = byte;
    ++table->count;
}

struct fixed_codes {
    packed_input input;
    std::size_t at = 0;
    bool half = false;  // the low four bits of the last byte begin the next code
    unsigned char kept = 0;
};

int next_fixed_code(fixed_codes* codes)
{
    if (!codes->half) {
        if (codes->input.size - codes->at < 2) return -1;
        const unsigned high = codes->input.data[codes->at];
        const unsigned low = codes->input.data[codes->at + 1];
        codes->at += 2;
        codes->kept = static_cast<unsigned char>(low & 0x0F);
        codes->half = true;
        return static_cast<int>(high << 4 | low >> 4);
    }
    if (codes->at >= codes->input.size) return -1;
    codes->half = false;
    return static_cast<int>(static_cast<unsigned>(codes->kept) << 8 | codes->input.data[codes->at++]);
}

unpacking unpack_fixed(packed_input input, bool new_hash, unpacked_output* output, fixed_table* table,
                       const char** reason)
{
    std::memset(table->used, 0, sizeof table->used);
    std::memset(table->next, 0, sizeof table->next);
    table->count = 0;
    table->new_hash = new_hash;
    for (unsigned byte = 0; byte < 256; ++byte) add_fixed_entry(table, no_prefix, static_cast<unsigned char>(byte));
    fixed_codes codes;
    codes.input = input;
    const int first = next_fixed_code(&codes);
    if (first < 0) return unpacking::whole;
    if (!table->used[first]) {
        *reason = "the LZW code starts with no byte";
        return unpacking::damaged;
    }
    unsigned old = static_cast<unsigned>(first);
    unsigned char last_first = table->suffix[old];
    if (!put(output, last_first)) return unpacking::over;
    for (;;) {
        const int read = next_fixed_code(&codes);
        if (read < 0) return unpacking::whole;
        unsigned code = static_cast<unsigned>(read);
        std::size_t depth = 0;
        if (!table->used[code]) {
            // the string that this code is about to name: the last one and its own first byte
            table->stack[depth++] = last_first;
            code = old;
        }
        // each entry's prefix is an entry placed before it (the last code
        // always names one), so the walk ends within the table
        while (table->prefix[code] != no_prefix) {
            table->stack[depth++] = table->suffix[code];
            code = table->prefix[code];
        }
        last_first = table->suffix[code];
        table->stack[depth++] = last_first;
        while (depth > 0) {
            if (!put(output, table->stack[--depth])) return unpacking::over;
        }
        if (table->count < fixed_table_size) add_fixed_entry(table, old, last_first);
        // a code that names no entry is only ever the one just placed: any
        // other would leave the next string without its start
        if (!table->used[read]) {
            *reason = "an LZW code past the table";
            return unpacking::damaged;
        }
        old = static_cast<unsigned>(read);
    }
}

struct unpack_tables {
    lzw_table growing;
    fixed_table fixed;
};

bool known_method(unsigned method) { return method >= 1 && method <= 9; }

// Unpacks one member's bytes by its method into `out`.
unpacking unpack_member(unsigned method, packed_input input, std::size_t limit, std::string* out, unpack_tables* tables,
                        const char** reason)
{
    unpacked_output output;
    output.out = out;
    output.limit = limit;
    output.runs = method != 1 && method != 2 && method != 5 && method != 9;
    unpacking result = unpacking::damaged;
    switch (method) {
    case 1:
    case 2:
    case 3:
        result = unpack_plain(input, &output);
        break;
    case 4:
        result = unpack_squeezed(input, &output, reason);
        break;
    case 5:
    case 6:
    case 7:
        result = unpack_fixed(input, method == 7, &output, &tables->fixed, reason);
        break;
    case 8:
        if (input.size == 0) {
            *reason = "its packed data is empty";
            return unpacking::damaged;
        }
        if (input.data[0] != 12) {
            *reason = "its codes are stated to be other than 12 bits wide";
            return unpacking::damaged;
        }
        result = unpack_growing({input.data + 1, input.size - 1}, 12, &output, &tables->growing, reason);
        break;
    case 9:
        result = unpack_growing(input, 13, &output, &tables->growing, reason);
        break;
    default:
        *reason = "an unknown method";
        return unpacking::damaged;
    }
    return output.over ? unpacking::over : result;
}

// The modification time that a DOS date and time give, read as local time
// (as libarchive reads a ZIP member's); false where the fields are no date.
bool dos_time(unsigned date, unsigned time, std::int64_t* time_ns)
{
    std::tm fields{};
    fields.tm_year = static_cast<int>(date >> 9) + 80;
    fields.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
    fields.tm_mday = static_cast<int>(date & 0x1F);
    fields.tm_hour = static_cast<int>(time >> 11);
    fields.tm_min = static_cast<int>((time >> 5) & 0x3F);
    fields.tm_sec = static_cast<int>(time & 0x1F) * 2;
    fields.tm_isdst = -1;
    if (fields.tm_mon < 0 || fields.tm_mon > 11 || fields.tm_mday == 0 || fields.tm_hour > 23 || fields.tm_min > 59 ||
        fields.tm_sec > 59) {
        return false;
    }
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1)) return false;
    *time_ns = static_cast<std::int64_t>(seconds) * 1000000000;
    return true;
}

}  // namespace

std::uint16_t arc_crc(const char* data, std::size_t size)
{
    static const crc_table table;
    unsigned crc = 0;
    for (std::size_t at = 0; at < size; ++at) {
        crc = (crc >> 8) ^ table.entries[(crc ^ static_cast<unsigned char>(data[at])) & 0xFF];
    }
    return static_cast<std::uint16_t>(crc);
}

bool read_arc_members(const char* archive_name, const char* data, std::size_t size,
                      std::vector<archive_member>* members, std::string* faults)
{
    members->clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::vector<unpack_tables> tables(1);
    // what the members unpacked may take together: each member's stated size
    // is counted before it is unpacked, taken or refused, so that a row of
    // members that each unpack to 64 MiB and fail cannot keep the reader busy
    // past that bound either
    std::size_t unpacked = 0;
    bool sound = true;
    std::size_t at = 0;
    for (;;) {
        if (at >= size)
            return archive_fault(faults, "%s: cannot read the archive: it ends without its end mark\n", archive_name);
        if (bytes[at] != header_mark) {
            return archive_fault(faults, "%s: cannot read the archive: damaged header at byte %zu\n", archive_name, at);
        }
        if (size - at < 2) {
            return archive_fault(faults, "%s: cannot read the archive: it ends without its end mark\n", archive_name);
        }
        const unsigned method = bytes[at + 1];
        if (method == 0) return sound;
        const std::size_t this_header_size = method == 1 ? old_header_size : header_size;
        if (size - at < this_header_size) {
            return archive_fault(faults, "%s: cannot read the archive: the header at byte %zu is cut short\n", archive_name,
                         at);
        }
        const unsigned char* header = bytes + at;
        const void* name_end = std::memchr(header + 2, '\0', name_size);
        if (name_end == nullptr) {
            return archive_fault(faults, "%s: cannot read the archive: damaged header at byte %zu (its name has no end)\n",
                         archive_name, at);
        }
        const std::string path(reinterpret_cast<const char*>(header + 2),
                               static_cast<const unsigned char*>(name_end) - (header + 2));
        const std::uint32_t packed_size = read_u32(header + 15);
        const unsigned date = read_u16(header + 19);
        const unsigned time = read_u16(header + 21);
        const unsigned stated_crc = read_u16(header + 23);
        const std::uint32_t stated_size = method == 1 ? packed_size : read_u32(header + 25);
        const std::size_t data_at = at + this_header_size;
        const std::string name = base_name_of(path);
        if (packed_size > size - data_at) {
            return archive_fault(faults, "%s: cannot read member %s: it is cut short (%zu of its %lu packed bytes)\n",
                         archive_name, shown(path).c_str(), size - data_at, static_cast<unsigned long>(packed_size));
        }
        at = data_at + packed_size;
        if (name.empty() || name == "." || name == "..") continue;
        if (!known_method(method)) {
            sound = archive_fault(faults, "%s: cannot read member %s: unknown method %u\n", archive_name, shown(name).c_str(),
                          method);
            continue;
        }
        if (stated_size > largest_archive_member) {
            sound = archive_fault(faults, "%s: member %s is larger than 64 MiB\n", archive_name, shown(name).c_str());
            continue;
        }
        if (unpacked + stated_size > largest_archive_content) {
            sound = archive_fault(faults, "%s: member %s is larger than 64 MiB, or the archive holds more than 256 MiB\n",
                          archive_name, shown(name).c_str());
            continue;
        }
        unpacked += stated_size;
        archive_member member;
        member.name = name;
        member.has_time = dos_time(date, time, &member.time_ns);
        const char* reason = "";
        const unpacking result =
            unpack_member(method, {bytes + data_at, packed_size}, stated_size, &member.bytes, tables.data(), &reason);
        if (result == unpacking::damaged) {
            sound = archive_fault(faults, "%s: cannot read member %s: damaged packed data (%s)\n", archive_name,
                          shown(name).c_str(), reason);
            continue;
        }
        if (result == unpacking::over || member.bytes.size() != stated_size) {
            sound = archive_fault(faults, "%s: cannot read member %s: it unpacks to %s%zu bytes, its header states %lu\n",
                          archive_name, shown(name).c_str(), result == unpacking::over ? "more than " : "",
                          member.bytes.size(), static_cast<unsigned long>(stated_size));
            continue;
        }
        const unsigned crc = arc_crc(member.bytes.data(), member.bytes.size());
        if (crc != stated_crc) {
            sound = archive_fault(faults, "%s: cannot read member %s: CRC %04X, its header states %04X\n", archive_name,
                          shown(name).c_str(), crc, stated_crc);
            continue;
        }
        members->push_back(std::move(member));
    }
}
