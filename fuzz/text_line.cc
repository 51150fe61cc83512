// Fuzz target: the DOS text line reader. The first byte picks the size of
// the caller's buffer (2 to 256); the rest is the file. Every line that
// read_text_line delivers must be the one that a plain reading of the bytes
// gives: the text up to the first Ctrl-Z, each CR LF as one newline, cut
// after each newline and after size - 1 characters, then a terminator.
#include "fuzz_checks.h"
#include "platform/dos_text_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// The lines a reader of this text must deliver.
std::vector<std::string> expected_lines(const std::uint8_t* data, std::size_t size, std::size_t longest)
{
    std::string text;
    for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i) {
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') {
            text += '\n';
            ++i;
        } else {
            text += static_cast<char>(data[i]);
        }
    }
    std::vector<std::string> lines;
    std::string pending;
    for (const char c : text) {
        pending += c;
        if (c == '\n' || pending.size() == longest) {
            lines.push_back(pending);
            pending.clear();
        }
    }
    if (!pending.empty()) lines.push_back(pending);
    return lines;
}

// One file in memory, rewritten for every input.
int memory_file()
{
    static const int descriptor = ::memfd_create("talvern-fuzz-text", MFD_CLOEXEC);
    return descriptor;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t line_size = 2 + data[0] % 255;
    ++data;
    --size;

    const int descriptor = memory_file();
    fuzz_require(descriptor >= 0, "a memory file can be made");
    fuzz_require(::ftruncate(descriptor, 0) == 0, "the memory file can be emptied");
    fuzz_require(size == 0 || ::pwrite(descriptor, data, size, 0) == static_cast<ssize_t>(size),
                 "the memory file takes the input");
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);

    const std::vector<std::string> expected = expected_lines(data, size, line_size - 1);
    text_file file;
    fuzz_require(open_text_file(&file, path), "a regular file opens");
    std::size_t delivered = 0;
    // a buffer of exactly line_size bytes, so that a write past it shows
    std::vector<char> line(line_size);
    while (!file.at_end) {
        fuzz_require(delivered <= expected.size(), "no more lines than the text holds");
        std::memset(line.data(), 0x7F, line.size());
        if (!read_text_line(&file, line.data(), line.size())) {
            fuzz_require(!file.failed, "a file in memory never fails to read");
            fuzz_require(file.at_end, "a read that gives no line has met the end");
            break;
        }
        fuzz_require(delivered < expected.size(), "a line is delivered only where the text has one");
        const std::string& want = expected[delivered++];
        fuzz_require(want.size() < line_size, "a line fits the buffer with its terminator");
        fuzz_require(std::memcmp(line.data(), want.data(), want.size()) == 0, "the line is the text");
        fuzz_require(line[want.size()] == '\0', "the line is terminated after its last character");
    }
    fuzz_require(delivered == expected.size(), "every line of the text is delivered");
    fuzz_require(!read_text_line(&file, line.data(), line.size()), "nothing is read after the end");
    close_text_file(&file);
    return 0;
}
