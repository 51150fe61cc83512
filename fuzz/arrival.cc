// Fuzz target: one talvern-update run over a series of one sound list
// (NODELIST.362) with one arrival of any form beside it. The first input
// byte chooses the arrival's name (a diff, a list, packed or plain, in any
// letter case) and its folder (the series folder or the inbound folder);
// where its bit 4 is set the week's true diff comes first and the rest of the
// input is laid over it. Afterwards the series holds exactly one member, a
// list whose first line states the CRC that its text has (the old one, or the
// new week's), nothing unread was moved or removed (the arrival is where it
// was, or in old/ as it was), no temporary file is left, and an arrival of
// a list's or a diff's form that was not used is named on standard error.
#include "fuzz_checks.h"
#include "listtext/list_text.h"
#include "platform/console.h"
#include "update/update_run.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string list_of(const char* date, int day, const std::vector<std::string>& body)
{
    std::string rest;
    for (const std::string& line : body) rest += line + "\r\n";
    char header[160];
    std::snprintf(header, sizeof header, ";A FuzzNet Nodelist for %s -- Day number %03d : %05u", date, day,
                  static_cast<unsigned>(crc16_bytes(0, rest.data(), rest.size())));
    return std::string(header) + "\r\n" + rest + "\x1A";
}

const std::vector<std::string> old_body = {";A", "Zone,9,Fuzz,Here,Z,000-0,300", ",1,One,Here,A,000-1,300"};
const std::vector<std::string> new_body = {";A", "Zone,9,Fuzz,Here,Z,000-0,300", ",2,Two,Here,B,000-2,300"};

std::string first_line(const std::string& text) { return text.substr(0, first_line_length(text.data(), text.size())); }

void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    fuzz_require(static_cast<bool>(out), "a scratch file takes its bytes");
}

std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool sound_list(const std::string& text)
{
    list_header header;
    read_list_header(text.data(), first_line_length(text.data(), text.size()), &header);
    return header.has_crc && header.stated_crc == list_text_crc(text.data(), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > (1u << 20)) return 0;
    static const char* const names[8] = {"NODEDIFF.003", "NODEDIFF.Z03", "nodediff.a03", "NODELIST.003",
                                         "NODELIST.Z03", "nodelist.r03", "NODEDIFF.010", "NODELIST.010"};
    const std::uint8_t choice = data[0];
    const std::string name = names[choice & 7];
    const bool inbound = (choice & 8) != 0;
    const std::string old_list = list_of("Friday, December 27, 1996", 362, old_body);
    const std::string new_list = list_of("Friday, January 3, 1997", 3, new_body);
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((choice & 16) != 0) {
        std::string diff = first_line(old_list) + "\r\nD1\r\nA1\r\n" + first_line(new_list) + "\r\nC2\r\nD1\r\nA1\r\n" +
                           new_body[2] + "\r\n";
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            diff[static_cast<unsigned char>(bytes[i]) * 7 % diff.size()] = bytes[i + 1];
        }
        bytes = diff;
    }

    const std::string dir = make_scratch_directory("talvern-fuzz-arrival-");
    fuzz_require(!dir.empty(), "a scratch directory can be made");
    std::filesystem::create_directory(dir + "/in");
    write_bytes(dir + "/TALVERN.CFG", "DOMAIN------>fuzznet 9 NODELIST\r\n");
    write_bytes(dir + "/NODELIST.362", old_list);
    const std::string arrival = (inbound ? "in/" : "") + name;
    write_bytes(dir + "/" + arrival, bytes);

    std::string output;
    std::string errors;
    capture_console(&output, &errors);
    std::string directory = dir;
    std::vector<std::string> words = {"talvern-update", "-C", directory, "--inbound", dir + "/in", "--wait", "0"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    char here[4096];
    fuzz_require(::getcwd(here, sizeof here) != nullptr, "the working directory is known");
    const int code = run_update(static_cast<int>(words.size()), argv.data());
    fuzz_require(::chdir(here) == 0, "the working directory is back");
    capture_console(nullptr, nullptr);
    fuzz_require(code == 0 || code == 1, "the run ends with 0 or 1");

    std::vector<std::string> members;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string file = entry.path().filename().string();
        fuzz_require(file.find(".tmp") == std::string::npos, "no temporary file is left");
        if (file.size() == 12 && file.compare(0, 9, "NODELIST.") == 0 &&
            std::isdigit(static_cast<unsigned char>(file[9])) && std::isdigit(static_cast<unsigned char>(file[10])) &&
            std::isdigit(static_cast<unsigned char>(file[11]))) {
            members.push_back(file);
        }
    }
    // the arrival under a member's name is the member, or moved out of the way
    if (members.size() != 1) std::fprintf(stderr, "output: %s\nerrors: %s\n", output.c_str(), errors.c_str());
    fuzz_require(members.size() == 1, "the series holds one member");
    const std::string current = read_bytes(dir + "/" + members[0]);
    fuzz_require(sound_list(current), "the current list states the CRC that its text has");
    // (the CRC leaves the first line out, so a diff may give the new list a first line of its own)
    auto body = [](const std::string& text) { return text.substr(std::min(text.size(), text.find('\n'))); };
    fuzz_require(current == old_list || body(current) == body(new_list) || current == bytes,
                 "the current list is the old one or the week's");
    // nothing unread is lost: the arrival is where it was, or kept in old/
    const std::string kept = read_bytes(dir + "/" + arrival);
    const std::string moved = read_bytes(dir + "/old/" + name);
    const bool taken = output.find(arrival) != std::string::npos;
    if (!(taken || kept == bytes || moved == bytes || (current == bytes && !inbound))) {
        std::fprintf(stderr, "output: %s\nerrors: %s\n", output.c_str(), errors.c_str());
    }
    fuzz_require(taken || kept == bytes || moved == bytes || (current == bytes && !inbound),
                 "an arrival that was not taken is kept as it was");
    fuzz_require(taken || errors.find(name) != std::string::npos || current == old_list,
                 "an arrival that was not taken is named, unless the series stayed as it was");
    fuzz_require(code == 0 || !errors.empty(), "exit 1 comes with a refusal");
    std::filesystem::remove_all(dir);
    return 0;
}
