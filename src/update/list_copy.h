// One copy of a list or a diff as talvern-update holds it: a member of a
// series folder, a text that arrived, or a list this run wrote.
#pragma once

#include "listtext/list_text.h"
#include "listtext/list_lines.h"

#include <cstdint>
#include <string>

struct list_copy {
    std::string name;  // its file's name (a member's in the series folder; an archive member's own)
    std::string bytes;
    list_lines text;  // lines over `bytes`; re-aimed by lines_of()
    list_header header;
    std::uint16_t crc = 0;  // the CRC of its text
    std::int64_t time_ns = 0;
    bool is_diff = false;
    bool byte_order_mark = false;   // a UTF-8 byte order mark was taken off its front
    bool line_ends_mended = false;  // lines ended by CR alone or CR CR LF were read as CR LF lines
    bool lines_pending = false;     // a list this run wrote: split into lines when first asked for
};

// The copy's lines, aimed at its bytes where they stand now (split first
// where they are pending).
const list_lines& lines_of(list_copy* copy);

// Reads the copy's bytes: with `mend`, its byte order mark and its line
// ends mended first (mend_text); then its lines, its first line, whether
// it is a diff, and its CRC.
void read_list_copy(list_copy* copy, bool mend);

// Makes the copy that of a list this run wrote, `bytes` in list form, whose
// first line and CRC were taken as it was made (a full list checked before
// it was written, or what a diff made): nothing of it is read again, and
// its lines are split only where something asks for them.
void take_written_list(list_copy* copy, std::string bytes, const list_header& header, std::uint16_t crc);

// Lets the copy's bytes and lines go; its first line stays known.
void release_list_copy(list_copy* copy);
