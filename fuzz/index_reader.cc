// Fuzz target: the node index reader and talvern-query's look-ups over it.
// The input is an index file's bytes. A file that is refused names its
// fault; a file that decodes is exactly its header, its name records and its
// rows written out again, its rows strictly ascending by net, node, zone and
// domain number, each naming a record; the list and the statistics run over
// it, and each row is found again by its own address.
#include "fuzz_checks.h"
#include "index/node_index_reader.h"
#include "platform/console.h"
#include "query/query.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace {

void put16(std::string* bytes, std::uint16_t value)
{
    bytes->push_back(static_cast<char>(value & 0xFF));
    bytes->push_back(static_cast<char>(value >> 8));
}

// The file that talvern would write for this image.
std::string written_form(const node_index_image& index)
{
    std::string bytes;
    for (const std::uint16_t word : index.header) put16(&bytes, word);
    for (const std::string& name : index.names) bytes += (name + std::string(8, ' ')).substr(0, 8);
    for (const index_row& row : index.rows) {
        for (const std::int16_t value : {row.net, row.node, row.zone, row.domain}) {
            put16(&bytes, static_cast<std::uint16_t>(value));
        }
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    node_index_image index;
    std::string fault;
    if (!decode_node_index(bytes, &index, &fault)) {
        fuzz_require(!fault.empty(), "a refused index names its fault");
        return 0;
    }
    fuzz_require(fault.empty(), "a sound index has no fault");
    fuzz_require(index.header[2] == index.rows.size() && index.header[3] == index.names.size(),
                 "the header counts the rows and the names");
    fuzz_require(written_form(index) == bytes, "a sound index is its header, names and rows, nothing more");
    for (std::size_t i = 0; i < index.rows.size(); ++i) {
        const index_row& row = index.rows[i];
        const auto number = static_cast<std::uint16_t>(row.domain);
        fuzz_require(number >= 1 && number <= index.names.size(), "every row names a domain record");
        if (i > 0) {
            const index_row& before = index.rows[i - 1];
            fuzz_require(std::tie(before.net, before.node, before.zone, before.domain) <
                             std::tie(row.net, row.node, row.zone, row.domain),
                         "the rows strictly ascend");
        }
    }
    for (std::size_t i = 1; i < index.names.size(); ++i) {
        fuzz_require(std::find(index.names.begin(), index.names.begin() + static_cast<long>(i), index.names[i]) ==
                         index.names.begin() + static_cast<long>(i),
                     "no name stands twice");
    }

    const console_capture console;
    list_rows(index);
    print_stats(index);
    // each row by its zone, net and node (a domain name may hold any byte,
    // so the address leaves it out); the first few hundred are enough
    const std::size_t sought = std::min<std::size_t>(index.rows.size(), 300);
    for (std::size_t i = 0; i < sought; ++i) {
        const index_row& row = index.rows[i];
        query_address address;
        address.text = std::to_string(row.zone) + ":" + std::to_string(row.net) + "/" + std::to_string(row.node);
        address.boss = address.text;
        address.net = row.net;
        address.node = row.node;
        address.has_zone = true;
        address.zone = row.zone;
        std::vector<index_row> found;
        fuzz_require(find_address_rows(index, address, &found), "a row is found by its own address");
        fuzz_require(std::find(found.begin(), found.end(), row) != found.end(), "the row found is the row");
        for (const index_row& other : found) {
            fuzz_require(other.net == row.net && other.node == row.node && other.zone == row.zone,
                         "only rows of the address are found");
        }
    }
    return 0;
}
