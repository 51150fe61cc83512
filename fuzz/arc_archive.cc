// Fuzz target: the ARC reader over any bytes. Whatever comes, it returns:
// the members by base names only (no '/' or '\', never "", "." or ".."),
// none larger than 64 MiB and all of them within 256 MiB together, each
// refusal a line that names the archive, a refusal exactly when the read
// fails, nothing on standard output; and the archive reader no more.
#include "update/arc_archive.h"
#include "fuzz_checks.h"
#include "platform/console.h"
#include "update/archive_reader.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const auto* data = reinterpret_cast<const char*>(bytes);
    std::string output;
    std::string errors;
    const console_form form(true, true);
    capture_console(&output, &errors);
    std::vector<archive_member> members;
    const bool read = read_arc_members("ARRIVAL.A01", data, size, &members);
    capture_console(nullptr, nullptr);

    fuzz_require(output.empty(), "the reader says nothing on standard output");
    fuzz_require(read == errors.empty(), "a refusal is reported, and only a refusal");
    for (std::size_t at = 0; at < errors.size();) {
        fuzz_require(errors.compare(at, 13, "ARRIVAL.A01: ") == 0, "each refusal names the archive");
        const std::size_t end = errors.find('\n', at);
        fuzz_require(end != std::string::npos, "each refusal is a whole line");
        at = end + 1;
    }
    std::size_t total = 0;
    for (const archive_member& member : members) {
        fuzz_require(!member.name.empty() && member.name != "." && member.name != "..", "a member has a name");
        fuzz_require(member.name.find_first_of("/\\") == std::string::npos, "a member name is a base name");
        fuzz_require(member.name.size() <= 12, "a member name fits its header");
        fuzz_require(member.bytes.size() <= largest_archive_member, "no member beyond 64 MiB");
        total += member.bytes.size();
    }
    fuzz_require(total <= largest_archive_content, "the members within 256 MiB together");

    // what starts as an ARC is read alike through the archive reader
    if (detect_packing(data, size) == packing::arc) {
        std::vector<archive_member> again;
        std::string faults;
        const bool read_again = read_archive_members("ARRIVAL.A01", data, size, &again, &faults);
        // the archive reader holds the members to more (two of one name, a
        // member itself packed): it refuses what the ARC reader refuses,
        // and takes only members that the ARC reader took, in their order
        fuzz_require(faults.compare(0, errors.size(), errors) == 0, "the archive reader refuses alike");
        fuzz_require(!read_again || read, "the archive reader refuses alike");
        std::size_t next = 0;
        for (const archive_member& member : again) {
            while (next < members.size() &&
                   !(members[next].name == member.name && members[next].bytes == member.bytes)) {
                ++next;
            }
            fuzz_require(next < members.size(), "the archive reader takes the ARC reader's members");
            ++next;
        }
    }
    return 0;
}
