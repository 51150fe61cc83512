// The archive reader: libarchive over bytes in memory, its formats enabled
// one by one, each entry's type and size checked before its data is read;
// ARC archives go to the ARC reader.
#include "update/archive_reader.h"

#include "platform/console.h"
#include "platform/shown_text.h"
#include "update/arc_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Tells whether `bytes` stands at `offset` in the data. The length test comes first and keeps
// memcmp inside the buffer: "ustar" at offset 257 needs at least 262 bytes, and shorter data
// simply does not match.
bool starts_with(const char* data, std::size_t size, std::size_t offset, const char* bytes, std::size_t length)
{
    return size >= offset + length && std::memcmp(data + offset, bytes, length) == 0;
}

// The part of a member's name after its last '/' or '\'.
std::string base_name_of(const char* path)
{
    // With no separator `base` stays at the start and the whole path is the name; a path that ends
    // in a separator gives an empty name, which read_members refuses.
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') base = c + 1;
    }
    return base;
}

// Owns the libarchive handle, so that every return out of read_archive_members frees it. Copying
// is deleted because two owners would free one handle twice. The handle is null when libarchive
// could not allocate it, which the user of this type has to test.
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

// Must be called while the handle still lives and before another call on it, as libarchive keeps
// the text of its last error inside the handle.
std::string reason_of(archive* handle) { return archive_reason_text(archive_error_string(handle)); }

// Compares two names without regard to case, for ASCII letters alone: "Readme.TXT" equals
// "README.txt", while bytes above 0x7F must match exactly. It does not depend on the locale.
bool same_name_blind(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

// The lines appended to `*faults` from `from` on, each shown as archive_fault() shows one.
void show_lines_from(std::string* faults, std::size_t from)
{
    // `from` is the length the string had before the lines were added, so equal lengths mean that
    // nothing was added.
    if (faults == nullptr || from >= faults->size()) return;
    std::string shown;
    for (std::size_t at = from; at < faults->size();) {
        std::size_t end = faults->find('\n', at);
        // `end` is put past the newline, so the newline travels with its line; a last line without
        // one runs to the end of the string.
        end = end == std::string::npos ? faults->size() : end + 1;
        shown += shown_line(faults->substr(at, end - at));
        at = end;
    }
    faults->replace(from, std::string::npos, shown);
}

} // namespace

// Formats one fault and either prints it or appends it to `*faults`. Callers return or assign the
// result as their own failure, which lets a refusal be said and recorded in one statement.
bool archive_fault(std::string* faults, const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    // The first vsnprintf only measures and uses up `arguments`, so the second, which writes the
    // text, needs a copy of its own.
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    std::string line(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The size passed is one more than the string's length because vsnprintf also writes a NUL,
    // which lands on the string's own terminator.
    if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, again);
    va_end(again);
    va_end(arguments);
    // The finished line goes through "%s" because it may hold a member's name, and a '%' in that
    // name must not be read as a format.
    if (faults == nullptr) return fail_with("%s", line.c_str());
    // a control byte of a name shown as \xNN: the caller splits the lines
    *faults += shown_line(line);
    return false;
}

// Names the packing by its marks, never by a file name; the first test that matches wins. Data too
// short for a mark falls through the tests, so empty input is `plain`.
packing detect_packing(const char* data, std::size_t size)
{
    // Three marks of a zip: an ordinary first member, an archive without members (it starts with
    // its end record), and one that starts with the spanning mark.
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
    if (starts_with(data, size, 0, "\x1F\x8B", 2)) return packing::gzip;
    if (starts_with(data, size, 0, "\x1F\x9D", 2)) return packing::compress;
    // The byte after "BZh" is the block size, a digit from 1 to 9; asking for it keeps a text that
    // happens to begin with "BZh" from being taken for bzip2.
    if (starts_with(data, size, 0, "BZh", 3) && size >= 4 && data[3] >= '1' && data[3] <= '9') return packing::bzip2;
    // The literal is split because a hex escape takes all the hex digits that follow it, and the
    // '7' would become part of "\xFD". The mark is six bytes, its closing NUL included.
    if (starts_with(data, size, 0,
                    "\xFD"
                    "7zXZ\0",
                    6))
        return packing::xz;
    if (starts_with(data, size, 0, "\x28\xB5\x2F\xFD", 4)) return packing::zstd;
    if (starts_with(data, size, 257, "ustar", 5)) return packing::tar;
    // "07070" is the common start of cpio's text marks (070701, 070702, 070707). The two-byte
    // marks are the binary form's number 0x71C7 in either byte order.
    if (starts_with(data, size, 0, "07070", 5) || starts_with(data, size, 0, "\xC7\x71", 2) ||
        starts_with(data, size, 0, "\x71\xC7", 2)) {
        return packing::cpio;
    }
    return packing::plain;
}

// ARJ is recognised just so that it can be refused by its name, before libarchive is given the
// data.
bool is_unread_packing(packing kind) { return kind == packing::arj; }

// Takes off one suffix at most, whatever its case: "LIST.TAR.GZ" becomes "LIST.TAR". A name that
// is nothing but a suffix, such as ".gz", is kept, since removing it would leave no name.
std::string without_compression_suffix(const std::string& name)
{
    for (const char* suffix : {".gz", ".xz", ".bz2", ".zst", ".Z"}) {
        const std::size_t length = std::strlen(suffix);
        if (name.size() > length && same_name_blind(name.substr(name.size() - length), suffix)) {
            return name.substr(0, name.size() - length);
        }
    }
    return name;
}

// Makes one clean line of libarchive's reason: bracketed numbers dropped, control bytes turned to
// spaces, runs of spaces made one, none at either end. "Bad data\n (-25)" becomes "Bad data". A
// null, empty or wholly stripped reason gives the stock text, so the result is never empty.
std::string archive_reason_text(const char* reason)
{
    if (reason == nullptr || *reason == '\0') return "unreadable archive";
    std::string text;
    for (const char* c = reason; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        // an error number in brackets says nothing to a sysop
        if (*c == '(') {
            const char* end = c + 1;
            if (*end == '-') ++end;
            const char* digits = end;
            while (*end >= '0' && *end <= '9') ++end;
            // At least one digit and the closing bracket are required, so "()" and "(see 5)" stay
            // in the text.
            if (end > digits && *end == ')') {
                while (!text.empty() && text.back() == ' ') text.pop_back();
                // `c` is left on the ')' and the loop's own step moves past it.
                c = end;
                continue;
            }
        }
        const char shown = byte < 0x20 || byte == 0x7F ? ' ' : *c;
        if (shown == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += shown;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text.empty() ? "unreadable archive" : text;
}

const char* packing_name(packing kind)
{
    // in the order of the packings; "plain" for both that no name fits
    static const char* const names[] = {"plain", "plain", "ARC",      "ARJ", "gzip", "bzip2",
                                        "xz",    "zstd",  "compress", "tar", "cpio"};
    // Checks the count of names and not their order: a packing added before `cpio` stops the build
    // until it has a name, but its place in the table must be matched by hand.
    static_assert(sizeof names / sizeof names[0] == static_cast<std::size_t>(packing::cpio) + 1);
    return names[static_cast<std::size_t>(kind)];
}

namespace {

// A member that is itself packed, refused with its packing named: an
// archive in an archive is not unpacked. False for any other member.
bool refused_as_packed(const char* archive_name, const archive_member& member, std::string* faults)
{
    // The bytes decide, not the member's name; an empty member is `plain` and so passes.
    const packing inner = detect_packing(member.bytes.data(), member.bytes.size());
    if (inner == packing::plain) return false;
    // packing_name() says "plain" for `readable`, hence the separate wording here.
    archive_fault(faults, "%s: member %s is itself packed (%s); an archive in an archive is not unpacked\n",
                  archive_name, member.name.c_str(), inner == packing::readable ? "an archive" : packing_name(inner));
    return true;
}

// Walks the entries of an opened handle and appends those it accepts to `members`. A refused
// member makes the result false and the walk goes on; an error from libarchive ends it at once.
// `budget`, where given, is what the whole run may still unpack, and it is lowered after the walk
// by the bytes kept.
bool read_members(archive* handle, const char* archive_name, std::vector<archive_member>* members, std::string* faults,
                  std::size_t* budget, bool keep_packed)
{
    // The bytes of the members kept so far, which the bounds below are measured against.
    std::size_t taken = 0;
    bool sound = true;
    // the names of the members met, for those that come twice
    std::vector<std::string> seen;
    std::vector<std::string> doubled;
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(handle, &entry);
        if (status == ARCHIVE_EOF) break;
        // A warning still delivers a usable entry; any other status leaves nothing to go on with.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            return archive_fault(faults, "%s: cannot read the archive: %s\n", archive_name, reason_of(handle).c_str());
        }
        // regular members only: no directories, links or devices
        if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr) continue;
        const char* path = archive_entry_pathname(entry);
        std::string name = base_name_of(path != nullptr ? path : "");
        // a compressed stream without an archive inside: the stream's own
        // name (the last part of `archive_name`, which may be a member's)
        // without its compression suffix
        const bool whole = archive_format(handle) == ARCHIVE_FORMAT_RAW;
        if (whole) {
            const char* own = archive_name;
            for (const char* c = archive_name; *c != '\0'; ++c) {
                if (*c == '/' || *c == '\\' || *c == ':') own = c + 1;
            }
            name = without_compression_suffix(own);
        }
        if (name.empty() || name == "." || name == "..") {
            sound = archive_fault(faults, "%s: a member without a name; it is not taken\n", archive_name);
            continue;
        }
        bool again = false;
        for (const std::string& other : seen) again = again || same_name_blind(other, name);
        if (again) {
            // `doubled` keeps a third or later member of the same name from being reported again.
            bool said = false;
            for (const std::string& other : doubled) said = said || same_name_blind(other, name);
            if (!said) {
                sound = archive_fault(faults, "%s: holds two members named %s; neither is taken\n", archive_name, name.c_str());
                doubled.push_back(name);
            }
            continue;
        }
        // Noted before the size and packing tests, so a member that these refuse still makes a
        // later one of its name a double.
        seen.push_back(name);
        // An early refusal by the stated size, without unpacking. A size may be missing, as for a
        // raw stream, so the loop below counts the real bytes as well.
        if (archive_entry_size_is_set(entry) &&
            archive_entry_size(entry) > static_cast<la_int64_t>(largest_archive_member)) {
            sound = archive_fault(faults, "%s: member %s is larger than 64 MiB\n", archive_name, name.c_str());
            continue;
        }
        archive_member member;
        member.name = std::move(name);
        member.whole = whole;
        if (archive_entry_mtime_is_set(entry)) {
            member.has_time = true;
            member.time_ns = static_cast<std::int64_t>(archive_entry_mtime(entry)) * 1000000000 +
                             archive_entry_mtime_nsec(entry);
        }
        // Without a budget this equals the archive's own bound, and the third test in the loop
        // then adds nothing.
        const std::size_t allowed = budget != nullptr ? *budget : largest_archive_content;
        char chunk[65536];
        bool too_large = false;
        bool past_the_run = false;
        for (;;) {
            const la_ssize_t got = archive_read_data(handle, chunk, sizeof chunk);
            // For the data even a warning, being negative, ends the walk, unlike for a header.
            if (got < 0) {
                return archive_fault(faults, "%s: cannot read member %s: %s\n", archive_name, member.name.c_str(),
                             reason_of(handle).c_str());
            }
            if (got == 0) break;
            const auto length = static_cast<std::size_t>(got);
            // Tested before the append, so `member.bytes` never grows past a bound; exactly
            // reaching one is allowed.
            if (member.bytes.size() + length > largest_archive_member ||
                taken + member.bytes.size() + length > largest_archive_content ||
                taken + member.bytes.size() + length > allowed) {
                too_large = true;
                // True when the run's budget alone was the obstacle. With 20 MiB allowed and 15
                // MiB taken, a member passing 5 MiB is within both fixed bounds, so the message
                // names the run and not the archive.
                past_the_run = member.bytes.size() + length <= largest_archive_member &&
                               taken + member.bytes.size() + length <= largest_archive_content;
                break;
            }
            member.bytes.append(chunk, length);
        }
        if (too_large) {
            if (past_the_run) {
                sound = archive_fault(faults, "%s: member %s is not unpacked: this run has unpacked all it may (%zu MiB)\n",
                              archive_name, member.name.c_str(), largest_run_unpacking >> 20);
            } else if (whole) {
                sound = archive_fault(faults, "%s: unpacks to more than 64 MiB; nothing of it is taken\n", archive_name);
            } else {
                sound = archive_fault(faults, "%s: member %s is larger than 64 MiB, or the archive holds more than 256 MiB\n",
                              archive_name, member.name.c_str());
            }
            continue;
        }
        if (!keep_packed && refused_as_packed(archive_name, member, faults)) {
            sound = false;
            continue;
        }
        taken += member.bytes.size();
        members->push_back(std::move(member));
    }
    // a name met twice: neither member is taken
    for (const std::string& name : doubled) {
        // Goes from the back because erase() shifts the later elements down. The bytes are given
        // back to `taken`, so that the budget does not pay for a member that was dropped.
        for (std::size_t i = members->size(); i-- > 0;) {
            if (same_name_blind((*members)[i].name, name)) {
                taken -= (*members)[i].bytes.size();
                members->erase(members->begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    // The min() keeps the unsigned budget from wrapping below zero.
    if (budget != nullptr) *budget -= std::min(*budget, taken);
    return sound;
}

// The ARC reader's members held to what the other archives are held to:
// the run's bound, two members of one name, a member itself packed.
bool read_arc_archive(const char* archive_name, const char* data, std::size_t size,
                      std::vector<archive_member>* members, std::string* faults, std::size_t* budget, bool keep_packed)
{
    // Read into a list of its own, as doubles can be told only once all the names are known;
    // `members` receives just those that pass.
    std::vector<archive_member> read;
    const std::size_t said = faults != nullptr ? faults->size() : 0;
    bool sound = read_arc_members(archive_name, data, size, &read, faults);
    // Must come before the faults raised below: archive_fault() has already put those through
    // shown_line(), and they would go through it a second time.
    show_lines_from(faults, said);
    std::size_t allowed = budget != nullptr ? *budget : largest_archive_content;
    std::vector<std::string> doubled;
    for (std::size_t i = 0; i < read.size(); ++i) {
        // Each name is compared with the ones before it, so a double is found at its second member
        // and reported once.
        for (std::size_t j = 0; j < i; ++j) {
            if (!same_name_blind(read[i].name, read[j].name)) continue;
            bool said = false;
            for (const std::string& other : doubled) said = said || same_name_blind(other, read[i].name);
            if (!said) {
                sound = archive_fault(faults, "%s: holds two members named %s; neither is taken\n", archive_name,
                              read[i].name.c_str());
                doubled.push_back(read[i].name);
            }
            break;
        }
    }
    for (archive_member& member : read) {
        bool twice = false;
        for (const std::string& name : doubled) twice = twice || same_name_blind(name, member.name);
        if (twice) continue;
        // A member too large for what is left does not end the loop. With 10 MiB allowed, members
        // of 8, 5 and 2 MiB give the first and third: 2 MiB remain after the first, and the second
        // is refused.
        if (member.bytes.size() > allowed) {
            sound = archive_fault(faults, "%s: member %s is not unpacked: this run has unpacked all it may (%zu MiB)\n",
                          archive_name, member.name.c_str(), largest_run_unpacking >> 20);
            continue;
        }
        if (!keep_packed && refused_as_packed(archive_name, member, faults)) {
            sound = false;
            continue;
        }
        allowed -= member.bytes.size();
        // Cannot wrap: `allowed` started equal to `*budget` and both fall by the same amounts, so
        // the test against `allowed` covers this too.
        if (budget != nullptr) *budget -= member.bytes.size();
        members->push_back(std::move(member));
    }
    return sound;
}

}  // namespace

// Picks the reader by the data's first bytes, then sets up libarchive for that kind alone. The
// order is fixed: filters and formats are enabled first, the data is opened next, and the entries
// are walked last.
bool read_archive_members(const char* archive_name, const char* data, std::size_t size,
                          std::vector<archive_member>* members, std::string* faults, std::size_t* budget,
                          bool keep_packed)
{
    // Cleared before anything can fail, so a refusal here does not leave members of an earlier
    // call behind.
    members->clear();
    const packing kind = detect_packing(data, size);
    // ARC has a reader of its own; libarchive reads none
    if (kind == packing::arc) return read_arc_archive(archive_name, data, size, members, faults, budget, keep_packed);
    if (is_unread_packing(kind)) {
        return archive_fault(faults, "%s: %s archives are not supported\n", archive_name, packing_name(kind));
    }
    archive_reading reading;
    if (reading.handle == nullptr) return archive_fault(faults, "%s: cannot read the archive: out of memory\n", archive_name);
    // `plain` data is tried too, since an archive may sit behind other bytes, as a zip does in a
    // self-extracting program. The raw format is not enabled here, so an ordinary text is refused
    // and not taken as a member.
    if (kind == packing::readable || kind == packing::plain) {
        archive_read_support_format_zip(reading.handle);
        archive_read_support_format_7zip(reading.handle);
        archive_read_support_format_lha(reading.handle);
        archive_read_support_format_rar(reading.handle);
        archive_read_support_format_rar5(reading.handle);
    } else {
        // a stream: only the filter its first bytes name (where libarchive
        // would run an outside program for it, it is not read), and inside
        // it a tar, a cpio or the text itself
        int filter = ARCHIVE_OK;
        if (kind == packing::gzip) filter = archive_read_support_filter_gzip(reading.handle);
        if (kind == packing::bzip2) filter = archive_read_support_filter_bzip2(reading.handle);
        if (kind == packing::xz) filter = archive_read_support_filter_xz(reading.handle);
        if (kind == packing::zstd) filter = archive_read_support_filter_zstd(reading.handle);
        if (kind == packing::compress) filter = archive_read_support_filter_compress(reading.handle);
        // For a bare tar or cpio no filter is asked for, and `filter` keeps its ARCHIVE_OK.
        if (filter != ARCHIVE_OK) {
            return archive_fault(faults, "%s: %s archives are not supported\n", archive_name, packing_name(kind));
        }
        archive_read_support_format_tar(reading.handle);
        archive_read_support_format_cpio(reading.handle);
        // Raw accepts any bytes, so it is kept for compressed streams; for a bare tar or cpio it
        // would turn damaged data into one member. Where a tar or cpio is inside, that format
        // outbids raw.
        if (kind != packing::tar && kind != packing::cpio) archive_read_support_format_raw(reading.handle);
    }
    // libarchive reads from `data` in place, so the buffer must outlive `reading`; the members get
    // copies of their bytes.
    if (archive_read_open_memory(reading.handle, data, size) != ARCHIVE_OK) {
        return archive_fault(faults, "%s: cannot read the archive: %s\n", archive_name, reason_of(reading.handle).c_str());
    }
    // a stream whose filter would not take it is damaged, not a text
    if (kind != packing::readable && kind != packing::plain && kind != packing::tar && kind != packing::cpio &&
        archive_filter_code(reading.handle, 0) == ARCHIVE_FILTER_NONE) {
        return archive_fault(faults, "%s: cannot read the archive: damaged %s data\n", archive_name, packing_name(kind));
    }
    try {
        return read_members(reading.handle, archive_name, members, faults, budget, keep_packed);
    } catch (const std::bad_alloc&) {
        // Drops the partial list, which also frees memory before the fault is formatted.
        members->clear();
        return archive_fault(faults, "%s: cannot read the archive: not enough memory\n", archive_name);
    }
}
