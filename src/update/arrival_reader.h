// The arrival reader: what one file that arrived holds, in whatever form it
// came. A plain text is itself; an archive or a compressed stream
// (archive_reader.h) gives its members, and a member that is itself packed
// (a BASE.Znn inside a network's info pack) is opened in turn, one level
// deep only, within the same bounds. Where one arrival holds two lists of
// one series, the newer by its first line is kept and the other named.
// Reads bytes the caller has read; opens no file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One text out of an arrival.
struct unpacked_text {
    std::string name;    // the base name of the file or of the member
    std::string within;  // follows the file's path in messages: "", ":NODELIST.003", ":NODELIST.Z03:NODELIST.003"
    std::string bytes;
};

// Fills `texts` with what the arrival `path` (base name `name`) holds.
// False where something of it was refused; each refusal is a line of
// `*faults` ("PATH: reason", ended by a newline) and what could be taken is
// still in `texts`. ARJ (and any packing without a reader) is refused as
// "PATH: ARJ archives are not supported". `*budget` is what the run may
// still unpack, and goes down by what was taken. Where `notices` is given,
// of two lists of one series (one base name) only the newer by its first
// line is kept, the same list twice is kept once, and a line naming the one
// passed over is appended there.
bool read_arrival(const std::string& path, const std::string& name, std::string bytes,
                  std::vector<unpacked_text>* texts, std::string* faults, std::string* notices, std::size_t* budget);

// True where `name` matches one of the --pack patterns (shell patterns,
// letter case ignored): an archive whose own name has no list form.
bool is_named_pack(const std::string& name, const std::vector<std::string>& packs);

// True for a name that an arrival may have: a list's or a diff's
// (BASE.nnn, BASE.Xnn), that with a compression suffix (NODEDIFF.003.gz),
// or one that --pack names.
bool is_arrival_form(const std::string& name, const std::vector<std::string>& packs);

// True where a file named `name` may be meant for the run (see
// is_plausible_arrival): judged without its compression suffix, and always
// for an archive that --pack names.
bool arrival_concerns_run(const std::string& name, const std::vector<std::string>& series_bases,
                          const std::vector<std::string>& packs);
