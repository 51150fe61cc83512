// The archive reader: tells a packed node list or diff from a plain one by
// the file's first bytes, and takes the members out of ZIP, 7-Zip, LHA,
// RAR, tar and cpio archives and out of gzip, bzip2, xz, zstd and compress
// streams through libarchive, and out of ARC archives through the ARC
// reader (arc_archive.h). ARJ archives are recognised and refused. Only regular members are taken, each by its base name (the part
// after the last '/' or '\'), so that no member name can reach outside the
// folder, and none larger than 64 MiB. Reads bytes that the caller has read;
// opens no file. Called by the series update and by --check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr std::size_t largest_archive_member = 64u * 1024 * 1024;
// what all members of one archive may take together
constexpr std::size_t largest_archive_content = 4 * largest_archive_member;
// what all archives of one run may give together
constexpr std::size_t largest_run_unpacking = 256u * 1024 * 1024;

enum class packing {
    plain,     // no archive: the text itself
    readable,  // ZIP, 7-Zip, LHA or RAR
    arc,       // ARC, read by the ARC reader
    arj,       // not supported
    gzip,      // the packings below are read through libarchive too
    bzip2,
    xz,
    zstd,
    compress,  // the .Z of compress(1)
    tar,
    cpio,
};

// True for a packing that is recognised but not read (ARJ).
bool is_unread_packing(packing kind);

// The packing that the first bytes show.
packing detect_packing(const char* data, std::size_t size);

// The name of a packing for messages ("ARJ", "gzip").
const char* packing_name(packing kind);

struct archive_member {
    std::string name;              // the base name
    std::string bytes;
    bool has_time = false;
    std::int64_t time_ns = 0;      // its modification time, where the archive gives one
    // the whole content of a compressed stream that holds no archive (a
    // NODEDIFF.003.gz): named by the stream's own name without its
    // compression suffix
    bool whole = false;
};

// One fault of an archive, made as printf does: refused at once where
// `faults` is null, or appended to `faults` as a line whose control bytes
// (a stranger's member name) are shown as \xhh, for the caller to report.
// Always false, so that a reader fails in one statement.
bool archive_fault(std::string* faults, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Takes every regular member out of the archive held in `data` (ZIP, 7-Zip,
// LHA, RAR or ARC, the packing `readable` or `arc`). False after
// "NAME: reason" on standard error where the archive cannot be read (with
// libarchive's reason, one line, without its error numbers), or no memory
// can be had; a member larger than 64 MiB (or past what the whole archive
// may take, or past `*budget`, the bytes that the run may still unpack) is
// refused alike and the others are still taken, as are a member without a
// name and one that is itself packed (an archive in an archive is not
// unpacked). Two members of one name (letter case ignored) are both
// refused: which of them is meant cannot be known. Where `faults` is given,
// those lines (each ended by a newline) are appended there instead, for the
// caller to report. `*budget`, where given, goes down by what was taken.
// With `keep_packed`, a member that is itself packed is taken as it is, for
// the caller to open (see arrival_reader.h).
bool read_archive_members(const char* archive_name, const char* data, std::size_t size,
                          std::vector<archive_member>* members, std::string* faults = nullptr,
                          std::size_t* budget = nullptr, bool keep_packed = false);

// The name without a compression suffix (".gz", ".xz", ".bz2", ".zst",
// ".Z", letter case ignored); the name itself where it has none.
std::string without_compression_suffix(const std::string& name);

// libarchive's reason as one line for a message: line ends and other
// control bytes as blanks, error numbers in brackets ("(-5)") left out.
std::string archive_reason_text(const char* reason);
