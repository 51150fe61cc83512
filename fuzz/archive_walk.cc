// Fuzz target: the archive member walk. The input is a file that arrived:
// its packing is told by its first bytes, and where libarchive reads it, the
// members come out by base names only (no '/' or '\', never "", "." or
// ".."), none larger than 64 MiB, all of them together within 256 MiB, and
// a refusal says the archive's name. Every packing is also read as an
// arrival (arrival_reader.h): compressed streams, tars, and one archive
// inside another, whose texts are plain, bounded by the run's budget, and
// named below the arrival's name.
#include "fuzz_checks.h"
#include "platform/console.h"
#include "update/archive_reader.h"
#include "update/arrival_reader.h"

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
    if (kind == packing::plain) return 0;

    std::vector<unpacked_text> texts;
    std::string faults;
    std::string notices;
    std::size_t budget = largest_run_unpacking;
    const bool whole =
        read_arrival("ARRIVAL.Z01", "ARRIVAL.Z01", std::string(data, size), &texts, &faults, &notices, &budget);
    fuzz_require(whole == faults.empty(), "an arrival's fault is said, and only a fault");
    for (std::size_t at = 0; at < faults.size();) {
        std::size_t end = faults.find('\n', at);
        fuzz_require(end != std::string::npos, "each fault is a whole line");
        fuzz_require(faults.compare(at, 11, "ARRIVAL.Z01") == 0, "each fault names the arrival");
        at = end + 1;
    }
    std::size_t unpacked = 0;
    for (const unpacked_text& text : texts) {
        fuzz_require(text.within.empty() || text.within[0] == ':', "a text is named below the arrival");
        fuzz_require(text.name.find_first_of("/\\") == std::string::npos, "a text's name is a base name");
        fuzz_require(detect_packing(text.bytes.data(), text.bytes.size()) == packing::plain, "a text is plain");
        fuzz_require(text.bytes.size() <= largest_archive_member, "no text beyond 64 MiB");
        unpacked += text.bytes.size();
    }
    fuzz_require(unpacked <= largest_run_unpacking, "an arrival gives no more than a run may unpack");
    if (kind != packing::readable) return 0;

    std::string output;
    std::string errors;
    const console_form form(true, true);
    capture_console(&output, &errors);
    std::vector<archive_member> members;
    const bool read = read_archive_members("ARRIVAL.Z01", data, size, &members);
    capture_console(nullptr, nullptr);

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
