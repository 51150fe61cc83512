// Archives made in the tests through libarchive's writer: ZIP and 7-Zip
// with members of any name and type, and an ARC and an ARJ file's first
// bytes written by hand.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>
#include <vector>

struct fixture_member {
    std::string name;
    std::string bytes;
    unsigned type = AE_IFREG;   // AE_IFDIR, AE_IFLNK for others
    std::string link_target = {};
};

// The bytes of an archive in `format` ("zip", "7zip", "tar" or "tar.gz") holding `members`;
// "" where libarchive fails.
inline std::string make_archive(const std::string& format, const std::vector<fixture_member>& members)
{
    archive* writer = archive_write_new();
    if (format == "7zip") {
        archive_write_set_format_7zip(writer);
    } else if (format == "tar" || format == "tar.gz") {
        archive_write_set_format_pax_restricted(writer);
        if (format == "tar.gz") archive_write_add_filter_gzip(writer);
    } else {
        archive_write_set_format_zip(writer);
    }
    // room for every member stored as it is, and the archive's own records
    std::size_t room = std::size_t{1} << 20;
    for (const fixture_member& member : members) room += member.bytes.size() + member.bytes.size() / 8 + 1024;
    std::vector<char> buffer(room);
    std::size_t used = 0;
    if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
        archive_write_free(writer);
        return "";
    }
    for (const fixture_member& member : members) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.name.c_str());
        archive_entry_set_filetype(entry, member.type);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_mtime(entry, 852249600, 0);  // 1997-01-03
        if (member.type == AE_IFLNK) archive_entry_set_symlink(entry, member.link_target.c_str());
        archive_entry_set_size(entry, member.type == AE_IFREG ? static_cast<la_int64_t>(member.bytes.size()) : 0);
        archive_write_header(writer, entry);
        if (member.type == AE_IFREG) archive_write_data(writer, member.bytes.data(), member.bytes.size());
        archive_entry_free(entry);
    }
    const bool closed = archive_write_close(writer) == ARCHIVE_OK;
    archive_write_free(writer);
    return closed ? std::string(buffer.data(), used) : "";
}

// `bytes` compressed by the filter `filter` ("gzip", "bzip2", "xz", "zstd"
// or "compress") as one stream, holding no archive; "" where libarchive fails.
inline std::string make_stream(const std::string& filter, const std::string& bytes)
{
    archive* writer = archive_write_new();
    archive_write_set_format_raw(writer);
    if (filter == "gzip") archive_write_add_filter_gzip(writer);
    if (filter == "bzip2") archive_write_add_filter_bzip2(writer);
    if (filter == "xz") archive_write_add_filter_xz(writer);
    if (filter == "zstd") archive_write_add_filter_zstd(writer);
    if (filter == "compress") archive_write_add_filter_compress(writer);
    archive_write_set_bytes_in_last_block(writer, 1);
    std::vector<char> buffer(bytes.size() + bytes.size() / 2 + (std::size_t{1} << 20));
    std::size_t used = 0;
    if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK) {
        archive_write_free(writer);
        return "";
    }
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, "data");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    archive_write_header(writer, entry);
    archive_write_data(writer, bytes.data(), bytes.size());
    archive_entry_free(entry);
    const bool closed = archive_write_close(writer) == ARCHIVE_OK;
    archive_write_free(writer);
    return closed ? std::string(buffer.data(), used) : "";
}

// The first bytes of an ARC archive (a Ctrl-Z, method 8, a member name:
// a header cut short)
// and of an ARJ archive (its two signature bytes and a header).
inline std::string arc_file_bytes()
{
    static const char bytes[] = "\x1A\x08NODEDIFF.003\0\0\0\0\0\0\0\0\0\0\0\0\0";
    return std::string(bytes, sizeof bytes - 1);
}

inline std::string arj_file_bytes()
{
    static const char bytes[] = "\x60\xEA\x26\x00\x1E\x06\x01\x00\x10\x00\x02";
    return std::string(bytes, sizeof bytes - 1);
}
