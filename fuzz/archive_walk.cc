// Fuzz target: the archive member walk. The input is a file that arrived:
// its packing is told by its first bytes, and where libarchive reads it, the
// members come out by base names only (no '/' or '\', never "", "." or
// ".."), none larger than 64 MiB, all of them together within 256 MiB, and
// a refusal says the archive's name.
#include "fuzz_checks.h"
#include "update/archive_reader.h"
#include "update/update_console.h"

#include <cstdint>
#include <string>
#include <vector>

// libarchive sizes some buffers from an archive's own header and asks for
// them whole; a hostile header may ask for a petabyte, which malloc refuses
// and libarchive then reports as a damaged archive. AddressSanitizer would
// stop the run at such a request rather than refuse it as malloc does.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    const auto* data = reinterpret_cast<const char*>(bytes);
    const packing kind = detect_packing(data, size);
    if (kind != packing::readable) return 0;

    std::string output;
    std::string errors;
    capture_update_console(&output, &errors);
    std::vector<archive_member> members;
    const bool read = read_archive_members("ARRIVAL.Z01", data, size, &members);
    capture_update_console(nullptr, nullptr);

    fuzz_require(output.empty(), "the reader says nothing on standard output");
    fuzz_require(read == errors.empty(), "a refusal is reported, and only a refusal");
    if (!errors.empty()) fuzz_require(errors.rfind("ARRIVAL.Z01: ", 0) == 0, "a refusal names the archive");
    std::size_t total = 0;
    for (const archive_member& member : members) {
        fuzz_require(!member.name.empty() && member.name != "." && member.name != "..", "a member has a name");
        fuzz_require(member.name.find_first_of("/\\") == std::string::npos, "a member name is a base name");
        fuzz_require(member.bytes.size() <= largest_archive_member, "no member beyond 64 MiB");
        total += member.bytes.size();
    }
    fuzz_require(total <= largest_archive_content, "the members within 256 MiB together");
    return 0;
}
