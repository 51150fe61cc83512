// Fuzz target: a node list line's Internet flags. The input is one line (its
// bytes as they come, nul bytes and all). Every way the flags give has a
// host that reads back as the same kind of host and a port within 1 to
// 65535, or no address at all; every fault names its flag without a control
// byte; and the ways are free of repeats.
#include "connect/internet_flags.h"
#include "fuzz_checks.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char*>(data), size);
    internet_details details;
    read_internet_line(line, &details);
    const std::vector<connection_way> ways = connection_ways(details);
    for (std::size_t i = 0; i < ways.size(); ++i) {
        const connection_way& way = ways[i];
        fuzz_require(way.port >= 1, "a way's port is within 1 to 65535");
        if (way.host.kind == host_kind::none) {
            fuzz_require(way.host.text.empty(), "a way without an address has no host text");
        } else {
            internet_host again;
            std::string reason;
            const std::string written = way.host.kind == host_kind::ipv6 ? "[" + way.host.text + "]" : way.host.text;
            fuzz_require(read_host(written, &again, &reason), "a way's host reads back");
            fuzz_require(again.kind == way.host.kind, "a way's host reads back as the same kind");
        }
        for (std::size_t j = 0; j < i; ++j) {
            fuzz_require(
                !(ways[j].protocol == way.protocol && ways[j].port == way.port && same_host(ways[j].host, way.host)),
                "no way is given twice");
        }
        fuzz_require(describe_way(way).find_first_of("\r\n") == std::string::npos, "a way is one line");
    }
    for (const flag_fault& fault : details.faults) {
        for (const char c : fault.flag + fault.reason) {
            const auto byte = static_cast<unsigned char>(c);
            fuzz_require(byte >= 0x20 && byte != 0x7F, "a fault shows no control byte");
        }
    }
    return 0;
}
