// Fuzz target: talvern-export's writers over one node list line (its bytes
// as they come). Every zone record's owner and data hold only the characters
// of names, addresses and numbers (so no list text can start a comment, an
// $INCLUDE or a second record in the zone), the JSON object is valid UTF-8
// with no raw control character, and a binkd line is one line of checked
// hosts.
#include "export/ddn_zone.h"
#include "export/node_formats.h"
#include "fuzz_checks.h"

#include <cstdint>
#include <string>

namespace {

bool only_zone_characters(const std::string& text)
{
    for (const char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !digit && c != '.' && c != '-' && c != '_' && c != ':' && c != ' ') return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    exported_node node;
    node.zone = 2;
    node.net = 5020;
    node.node = 545;
    node.domain = "fidonet";
    node.list = "NODELIST.122";
    node.line_number = 1;
    node.line.assign(reinterpret_cast<const char*>(data), size);
    internet_details details;
    read_internet_line(node.line, &details);

    std::vector<ddn_record> records;
    const ddn_outcome outcome = ddn_node_records(details, node.zone, node.net, node.node, &records);
    fuzz_require(outcome == ddn_outcome::published || records.empty(), "only a published node has records");
    for (const ddn_record& record : records) {
        fuzz_require(!record.owner.empty() && only_zone_characters(record.owner), "a record's owner is a name");
        fuzz_require(!record.data.empty() && only_zone_characters(record.data), "a record's data is names and numbers");
        fuzz_require(record.owner.find(' ') == std::string::npos, "an owner is one word");
        const std::string line = ddn_record_line(record);
        fuzz_require(line.find('\n') == line.size() - 1, "a record is one line");
    }

    const std::string json = node_json(node, details);
    fuzz_require(is_valid_utf8(json), "the JSON is valid UTF-8");
    for (const char c : json) {
        const auto byte = static_cast<unsigned char>(c);
        fuzz_require(byte >= 0x20 && byte != 0x7F, "the JSON holds no raw control character");
    }
    fuzz_require(json.front() == '{' && json.back() == '}', "the JSON is one object");

    const std::string binkd = binkd_node_line(node, details);
    if (!binkd.empty()) {
        fuzz_require(binkd.find('\n') == binkd.size() - 1, "a binkd line is one line");
        const std::string hosts = binkd.substr(binkd.find(' ', 5) + 1, binkd.size() - binkd.find(' ', 5) - 2);
        for (const char c : hosts) {
            const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            fuzz_require(letter || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == ';' || c == '[' ||
                             c == ']',
                         "a binkd line holds only hosts and ports");
        }
    }
    return 0;
}
