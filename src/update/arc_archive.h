// The ARC reader: takes the members out of an ARC archive, the FTN world's
// first archive format, for the archive reader (which hands ARC data here
// and everything else to libarchive). Reads bytes that the caller has read;
// opens no file; prints nothing but its refusals.
//
// An archive is a row of members, each a header and its packed bytes, and
// ends with the two bytes 0x1A 0x00. A member's header, all numbers little
// endian:
//
//   offset  size  field
//        0     1  0x1A, the mark of a header
//        1     1  the method (0 ends the archive)
//        2    13  the name, ended by a NUL (8.3 at most)
//       15     4  the packed size: the bytes after the header
//       19     2  the date, as DOS keeps it (year-1980 << 9 | month << 5 | day)
//       21     2  the time, as DOS keeps it (hour << 11 | minute << 5 | second / 2)
//       23     2  the CRC-16 of the unpacked bytes (reflected polynomial 0xA001, from 0)
//       25     4  the unpacked size; method 1's header stops before it (25 bytes
//                 in all), its unpacked size being its packed size
//
// The methods:
//   1, 2  stored as they are
//   3     packed: runs of one byte as the byte, 0x90 and the run's length
//         (0x90 0x00 for a 0x90 itself)
//   4     squeezed: the packed form of 3 in a Huffman code, its tree first
//   5     crunched: fixed 12-bit LZW whose table is placed by a hash
//   6     crunched as 5 over the packed form of 3
//   7     crunched as 6 with another hash
//   8     crunched: LZW of 9 to 12 bits with a clear code over the packed
//         form of 3, the first byte stating the largest code size (12)
//   9     squashed: LZW of 9 to 13 bits with a clear code, no run step
// The others (PAK's 10 and 11, ARC 6's 20 to 30) are refused by name.
#pragma once

#include "update/archive_reader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The CRC that ARC keeps of a member: CRC-16 with the reflected polynomial
// 0xA001, from 0 ("123456789" gives 0xBB3D).
std::uint16_t arc_crc(const char* data, std::size_t size);

// Takes every member out of the ARC archive held in `data`, each by its base
// name, its CRC and its unpacked size checked. As read_archive_members does:
// false after "NAME: reason" lines on standard error (or appended to
// `faults` where given). A member that cannot be unpacked (an unknown
// method, damaged packed data, a CRC or size that does not match, more than
// 64 MiB, past 256 MiB in all, refused members counted in by their stated
// sizes) is refused by name and the walk goes on to
// the next; a damaged header, a member cut short or an archive that ends
// without its end mark stops it, and what was taken before stays taken.
bool read_arc_members(const char* archive_name, const char* data, std::size_t size,
                      std::vector<archive_member>* members, std::string* faults = nullptr);
