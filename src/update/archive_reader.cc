// The archive reader: libarchive over bytes in memory, its formats enabled
// one by one, each entry's type and size checked before its data is read;
// ARC archives go to the ARC reader.
#include "update/archive_reader.h"

#include "update/arc_archive.h"
#include "update/update_console.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

bool starts_with(const char* data, std::size_t size, std::size_t offset, const char* bytes, std::size_t length)
{
    return size >= offset + length && std::memcmp(data + offset, bytes, length) == 0;
}

// The part of a member's name after its last '/' or '\'.
std::string base_name_of(const char* path)
{
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') base = c + 1;
    }
    return base;
}

struct archive_reading {
    archive* handle = archive_read_new();
    archive_reading() = default;
    archive_reading(const archive_reading&) = delete;
    archive_reading& operator=(const archive_reading&) = delete;
    ~archive_reading()
    {
        if (handle != nullptr) archive_read_free(handle);
    }
};

const char* reason_of(archive* handle)
{
    const char* reason = archive_error_string(handle);
    return reason != nullptr ? reason : "unreadable archive";
}

// One fault of the archive: refused at once, or appended to `faults`.
bool fault(std::string* faults, const char* format, ...) __attribute__((format(printf, 2, 3)));

bool fault(std::string* faults, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    std::string line(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    va_end(arguments);
    if (faults == nullptr) return refuse("%s", line.c_str());
    *faults += line;
    return false;
}

} // namespace

packing detect_packing(const char* data, std::size_t size)
{
    if (starts_with(data, size, 0, "PK\x03\x04", 4) || starts_with(data, size, 0, "PK\x05\x06", 4) ||
        starts_with(data, size, 0, "PK\x07\x08", 4)) {
        return packing::readable;
    }
    if (starts_with(data, size, 0, "7z\xBC\xAF\x27\x1C", 6)) return packing::readable;
    if (starts_with(data, size, 0, "Rar!\x1A\x07", 6)) return packing::readable;
    // LHA: a header size and a checksum, then "-lh5-" or the like
    if (size >= 7 && data[2] == '-' && data[3] == 'l' && (data[4] == 'h' || data[4] == 'z') && data[6] == '-') {
        return packing::readable;
    }
    if (starts_with(data, size, 0, "\x60\xEA", 2)) return packing::arj;
    // ARC: a Ctrl-Z, then the method of the first member (1 to 31)
    if (size >= 2 && data[0] == '\x1A' && data[1] >= 1 && data[1] <= 31) return packing::arc;
    return packing::plain;
}

const char* packing_name(packing kind)
{
    switch (kind) {
    case packing::arc:
        return "ARC";
    case packing::arj:
        return "ARJ";
    default:
        return "plain";
    }
}

bool read_archive_members(const char* archive_name, const char* data, std::size_t size,
                          std::vector<archive_member>* members, std::string* faults)
{
    members->clear();
    // ARC has a reader of its own; libarchive reads none
    if (detect_packing(data, size) == packing::arc) return read_arc_members(archive_name, data, size, members, faults);
    archive_reading reading;
    if (reading.handle == nullptr) return fault(faults, "%s: cannot read the archive: out of memory\n", archive_name);
    archive_read_support_format_zip(reading.handle);
    archive_read_support_format_7zip(reading.handle);
    archive_read_support_format_lha(reading.handle);
    archive_read_support_format_rar(reading.handle);
    archive_read_support_format_rar5(reading.handle);
    if (archive_read_open_memory(reading.handle, data, size) != ARCHIVE_OK) {
        return fault(faults, "%s: cannot read the archive: %s\n", archive_name, reason_of(reading.handle));
    }
    std::size_t taken = 0;
    bool sound = true;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reading.handle, &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            return fault(faults, "%s: cannot read the archive: %s\n", archive_name, reason_of(reading.handle));
        }
        // regular members only: no directories, links or devices
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) continue;
        const char* path = archive_entry_pathname(entry);
        if (path == nullptr) continue;
        std::string name = base_name_of(path);
        if (name.empty() || name == "." || name == "..") continue;
        if (archive_entry_size_is_set(entry) &&
            archive_entry_size(entry) > static_cast<la_int64_t>(largest_archive_member)) {
            sound = fault(faults, "%s: member %s is larger than 64 MiB\n", archive_name, name.c_str());
            continue;
        }
        archive_member member;
        member.name = std::move(name);
        if (archive_entry_mtime_is_set(entry)) {
            member.has_time = true;
            member.time_ns = static_cast<std::int64_t>(archive_entry_mtime(entry)) * 1000000000 +
                             archive_entry_mtime_nsec(entry);
        }
        char chunk[65536];
        bool too_large = false;
        for (;;) {
            const la_ssize_t got = archive_read_data(reading.handle, chunk, sizeof chunk);
            if (got < 0) {
                return fault(faults, "%s: cannot read member %s: %s\n", archive_name, member.name.c_str(),
                              reason_of(reading.handle));
            }
            if (got == 0) break;
            const auto length = static_cast<std::size_t>(got);
            if (member.bytes.size() + length > largest_archive_member ||
                taken + member.bytes.size() + length > largest_archive_content) {
                too_large = true;
                break;
            }
            member.bytes.append(chunk, length);
        }
        if (too_large) {
            sound = fault(faults, "%s: member %s is larger than 64 MiB, or the archive holds more than 256 MiB\n",
                           archive_name, member.name.c_str());
            continue;
        }
        taken += member.bytes.size();
        members->push_back(std::move(member));
    }
    return sound;
}
