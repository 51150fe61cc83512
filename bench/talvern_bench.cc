// talvern_bench: every ratio that tells how far a compile is from the
// machine, in one command, each measured beside its reference in the same
// run, as medians of interleaved runs.
//
//   talvern_bench [path/to/talvern] [runs] [disk directory] [earlier talvern]
//   talvern_bench --generate DIRECTORY    (writes the generated lists only)
//
// Inputs: node lists of 65,534 distinct rows (the most the table holds) with
// CR LF line ends, a final Ctrl-Z and realistic trailing fields, in three
// shapes: realistic (zones 1 to 6 in order, their nets interleaving in net
// order), sorted (every row after all earlier ones) and adversarial (every
// row before almost all earlier ones); and the FidoNet list of 1997 week 003
// from ../shared/data where it is present, named as its series
// ("DOMAIN------>fidonet 1 NODELIST").
//
// For each input, on tmpfs (/dev/shm) and on the disk directory (default
// /var/tmp): talvern against `wc -l` on the same list, and, on the disk,
// against the durable floor (../shared/bench/durable_floor.c, built beside
// this program where that file exists: it reads the list once, counts its
// lines, writes 512 KiB, flushes, renames and flushes the directory, the
// least that a compile promising "exit 0 means the index is on disk" can
// do); and talvern's peak resident memory beside that of `wc -l`.
//
// With an earlier talvern (the fourth argument), it runs in the same rounds
// beside the first, and each ratio of the input table reads "earlier ->
// this one": a change is then measured under the same load, which moves
// from run to run more than most changes do.
//
// Then the scale cases, each as a ratio to the smallest case of its kind:
// peak memory at 1,000 rows against 65,534; 100 DOMAIN statements that name
// a series in a directory of 100,000 files against one; 65,535 domains
// each with a one-line list against one; a node list padded with comment
// lines to 1 GiB against the realistic list (memory, and time against
// `wc -l`).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef TALVERN_DURABLE_FLOOR
#define TALVERN_DURABLE_FLOOR ""
#endif
#ifndef TALVERN_DURABLE_COPY
#define TALVERN_DURABLE_COPY ""
#endif
#if defined(TALVERN_BENCH_ARCHIVES)
#include <archive.h>
#include <archive_entry.h>
#endif

namespace {

constexpr int most_rows = 65534;

struct list_writer {
    std::string text;
    int rows = 0;
    int row_limit = most_rows;
    unsigned seed = 1;

    unsigned next()
    {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    }
    bool full() const { return rows >= row_limit; }
    void line(const char* keyword, int number)
    {
        static const char* places[] = {"Toronto_ON", "Oslo", "Sydney_NSW", "Berlin", "Sao_Paulo", "Tokyo"};
        static const char* people[] = {"Ann_Example", "Bob_Example", "Carol_Example", "Dan_Example"};
        static const char* flags[] = {"CM,XA,IBN,ITN", "MO", "CM,IBN:24555", "XA,V34,INA:example.org"};
        char buffer[256];
        std::snprintf(buffer, sizeof buffer, "%s,%d,Example_System_%u,%s,%s,1-555-%03u-%04u,33600,%s\r\n", keyword,
                      number, next() % 100000, places[next() % 6], people[next() % 4], next() % 1000, next() % 10000,
                      flags[next() % 4]);
        text += buffer;
        ++rows;
    }
    void comment(const char* text_of_comment)
    {
        text += text_of_comment;
        text += "\r\n";
    }
    void finish() { text += '\x1a'; }
};

// The list CRC (CRC-16, 0x1021, from 0) of bytes from `from` to `to`.
std::uint16_t crc_of(const std::string& text, std::size_t from, std::size_t to)
{
    std::uint16_t crc = 0;
    for (std::size_t i = from; i < to; ++i) {
        crc = static_cast<std::uint16_t>(crc ^ (static_cast<unsigned char>(text[i]) << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

// A list of CR LF lines whose first line states the CRC of the text after
// it (up to its Ctrl-Z), as a published list's does.
std::string with_crc(std::string text)
{
    const std::size_t first_end = text.find("\r\n");
    const std::size_t end = std::min(text.find('\x1a'), text.size());
    char stated[16];
    std::snprintf(stated, sizeof stated, " : %05u", crc_of(text, first_end + 2, end));
    text.insert(first_end, stated);
    return text;
}

// Zones 1 to 6 in order; each has regions and hosts whose nets overlap the
// other zones' ranges, so that the rows of a later zone land all through the
// table, as they do with the world list.
std::string realistic_list(int rows = most_rows)
{
    list_writer w;
    w.row_limit = rows;
    w.comment(";A Generated realistic node list");
    const int per_zone = rows / 6;
    for (int zone = 1; zone <= 6; ++zone) {
        const int zone_end = zone == 6 ? rows : w.rows + per_zone;
        w.comment(";S ----------------------------------------------------------------");
        w.line("Zone", zone);
        int net = zone * 10;  // regions first, then hosts
        for (int region = 0; region < 9 && w.rows < zone_end; ++region) {
            w.line("Region", zone * 10 + region);
            for (int host = 0; host < 40 && w.rows < zone_end; ++host) {
                net = 100 + region * 400 + host * 9 + zone;
                w.line("Host", net);
                const int nodes = 20 + static_cast<int>(w.next() % 40);
                for (int node = 1; node <= nodes && w.rows < zone_end; ++node) {
                    const char* keyword = node % 25 == 1   ? "Hub"
                                          : node % 11 == 0 ? "Pvt"
                                          : node % 17 == 0 ? "Down"
                                                           : "";
                    w.line(keyword, node);
                }
            }
        }
        // whatever rows the zone still owes go under one more host
        if (w.rows < zone_end) w.line("Host", 9000 + zone);
        for (int node = 1; w.rows < zone_end; ++node) w.line("", node);
    }
    w.finish();
    return w.text;
}

// Every row after all earlier ones in net, node, zone, domain order.
std::string sorted_list()
{
    list_writer w;
    w.comment(";A Generated sorted node list");
    w.line("Zone", 1);
    for (int net = 2; !w.full(); ++net) {
        w.line("Host", net);
        for (int node = 1; node <= 200 && !w.full(); ++node) w.line("", node);
    }
    w.finish();
    return w.text;
}

// Nets in descending order and nodes descending under each host, so that
// every row goes before almost all earlier ones.
std::string adversarial_list()
{
    list_writer w;
    w.comment(";A Generated adversarial node list");
    w.line("Zone", 1);
    for (int net = 32000; !w.full(); --net) {
        w.line("Host", net);
        for (int node = 200; node >= 1 && !w.full(); --node) w.line("", node);
    }
    w.finish();
    return w.text;
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

struct run_result {
    double seconds = 0;
    long peak_kib = 0;
    int status = -1;
};

// Runs `command` in `directory` through talvern_measure, whose own small
// size keeps the child's peak memory its own.
run_result run(const std::string& measure, const std::vector<std::string>& command, const std::string& directory)
{
    run_result result;
    std::string line = "'" + measure + "' '" + directory + "'";
    for (const std::string& part : command) line += " '" + part + "'";
    std::fflush(stdout);
    std::FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr) return result;
    if (std::fscanf(pipe, "%lf %ld %d", &result.seconds, &result.peak_kib, &result.status) != 3) result.status = -1;
    ::pclose(pipe);
    return result;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Commands timed side by side: one round runs each once, in an order of
// its own (a command that ran just before another can leave it warmer
// caches, so no command always follows the same one); the ratios of each
// round are kept, and their medians reported.
struct side_by_side {
    std::vector<std::vector<double>> seconds;  // per command, per round
    std::vector<long> peak_kib;                // per command, the largest
    bool failed = false;
};

// `before`, where given, runs before each run of a command (with its
// place in `commands`), outside the time: it puts back what a run changed.
side_by_side time_together(const std::string& measure, const std::vector<std::vector<std::string>>& commands,
                           const std::string& directory, int runs,
                           const std::function<void(std::size_t)>& before = nullptr)
{
    side_by_side result;
    result.seconds.resize(commands.size());
    result.peak_kib.assign(commands.size(), 0);
    // warm-up: the caches hold the list
    for (std::size_t c = 0; c < commands.size(); ++c) {
        if (before) before(c);
        run(measure, commands[c], directory);
    }
    std::vector<std::size_t> order(commands.size());
    for (std::size_t c = 0; c < order.size(); ++c) order[c] = c;
    unsigned seed = 1;
    for (int round = 0; round < runs; ++round) {
        for (std::size_t i = order.size(); i > 1; --i) {
            seed = seed * 1103515245u + 12345u;
            std::swap(order[i - 1], order[(seed >> 8) % i]);
        }
        for (const std::size_t c : order) {
            if (before) before(c);
            const run_result r = run(measure, commands[c], directory);
            if (r.status != 0) result.failed = true;
            result.seconds[c].push_back(r.seconds);
            result.peak_kib[c] = std::max(result.peak_kib[c], r.peak_kib);
        }
    }
    return result;
}

// The median over rounds of command a's time over command b's.
double median_ratio(const side_by_side& s, std::size_t a, std::size_t b)
{
    std::vector<double> ratios;
    for (std::size_t i = 0; i < s.seconds[a].size(); ++i) ratios.push_back(s.seconds[a][i] / s.seconds[b][i]);
    return median(ratios);
}

struct input {
    std::string name;
    std::string text;        // the generated list, or empty
    std::string real_list;   // a list from the shared data, or empty
};

// A directory holding TALVERN.CFG and the input's list; the list's path.
std::string lay_out(const std::string& directory, const input& in)
{
    std::filesystem::create_directories(directory);
    if (!in.real_list.empty()) {
        const std::string link = directory + "/" + std::filesystem::path(in.real_list).filename().string();
        std::filesystem::remove(link);
        std::filesystem::create_symlink(in.real_list, link);
        write_text(directory + "/TALVERN.CFG", "DOMAIN------>fidonet 1 NODELIST\r\n");
        return link;
    }
    write_text(directory + "/" + in.name + ".lst", in.text);
    write_text(directory + "/TALVERN.CFG", "DOMAIN------>fidonet 1 " + in.name + ".lst\r\n");
    return directory + "/" + in.name + ".lst";
}

std::string scratch(const std::string& base)
{
    std::string pattern = base + "/talvern-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return std::string();
    return pattern;
}

double median_seconds(const std::string& measure, const std::string& talvern, const std::string& directory, int runs,
                      long* peak, bool* failed)
{
    const side_by_side s = time_together(measure, {{talvern}}, directory, runs);
    if (peak != nullptr) *peak = s.peak_kib[0];
    if (s.failed && failed != nullptr) *failed = true;
    return median(s.seconds[0]);
}

// --- talvern-update: the weekly job's other half ---

std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A series folder laid out from `pristine` (name -> bytes, kept in the
// folder's source/ and linked into it), and put back before each run: what
// a run added is removed, the pristine files linked again. Linking leaves
// no data to flush, so that each run flushes only its own writes.
struct series_folder_case {
    std::string folder;
    std::vector<std::string> names;     // the files linked from source/
    std::set<std::string> kept_in_old;  // old/'s files that stay
    void lay_out(const std::string& at, const std::vector<std::pair<std::string, std::string>>& files)
    {
        folder = at;
        std::filesystem::create_directories(folder + "/source");
        for (const auto& [name, bytes] : files) {
            write_text(folder + "/source/" + name, bytes);
            names.push_back(name);
        }
        write_text(folder + "/TALVERN.CFG", "DOMAIN------>fidonet 1 NODELIST\r\n");
        ::sync();
    }
    void put_back() const
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name == "source" || name == "TALVERN.CFG" || name == "old" || name.rfind("OTHER", 0) == 0) continue;
            std::filesystem::remove_all(entry.path(), ignored);
        }
        if (std::filesystem::is_directory(folder + "/old")) {
            for (const auto& entry : std::filesystem::directory_iterator(folder + "/old")) {
                if (kept_in_old.count(entry.path().filename().string()) == 0) {
                    std::filesystem::remove(entry.path(), ignored);
                }
            }
            if (kept_in_old.empty()) std::filesystem::remove(folder + "/old", ignored);
        }
        for (const std::string& name : names) {
            std::filesystem::create_hard_link(folder + "/source/" + name, folder + "/" + name, ignored);
        }
    }
};

// A first line of the bench's own series, dated `days` after January 3,
// 1997 (a Friday), with the CRC of the text after it left to with_crc.
std::string bench_first_line(int days)
{
    static const char* months[] = {"January", "February", "March"};
    static const int lengths[] = {31, 28, 31};
    int month = 0;
    int day = 3 + days;
    while (day > lengths[month]) day -= lengths[month++];
    char line[128];
    std::snprintf(line, sizeof line, ";A FidoNet Nodelist for Friday, %s %d, 1997 -- Day number %03d", months[month],
                  day, 3 + days);
    return line;
}

// The lines of a CR LF list without their line ends (up to its Ctrl-Z).
std::vector<std::string> lines_of(const std::string& list)
{
    std::vector<std::string> lines;
    const std::size_t end = std::min(list.find('\x1a'), list.size());
    for (std::size_t at = 0; at < end;) {
        std::size_t next = list.find("\r\n", at);
        if (next == std::string::npos || next > end) next = end;
        lines.push_back(list.substr(at, next - at));
        at = next + 2;
    }
    return lines;
}

std::string list_of(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text + '\x1a';
}

// A week's change: every 97th line after the first, counted from a place
// of its own for each week, gets a changed trailing field; the new first
// line comes as the diff's first A.
std::string next_edition(const std::vector<std::string>& old_lines, int week, std::vector<std::string>* new_lines,
                         std::string* diff)
{
    *new_lines = old_lines;
    (*new_lines)[0] = bench_first_line(7 * week);
    std::vector<bool> changed(old_lines.size(), false);
    for (std::size_t i = 1 + static_cast<std::size_t>(week) % 97; i < old_lines.size(); i += 97) {
        if (old_lines[i].empty() || old_lines[i][0] == ';') continue;
        (*new_lines)[i] += ",W" + std::to_string(week);
        changed[i] = true;
    }
    const std::string new_list = with_crc(list_of(*new_lines));
    (*new_lines)[0] = new_list.substr(0, new_list.find("\r\n"));
    *diff = old_lines[0] + "\r\nD1\r\nA1\r\n" + (*new_lines)[0] + "\r\n";
    std::size_t copied = 0;
    for (std::size_t i = 1; i < old_lines.size(); ++i) {
        if (!changed[i]) {
            ++copied;
            continue;
        }
        if (copied > 0) *diff += "C" + std::to_string(copied) + "\r\n";
        copied = 0;
        *diff += "D1\r\nA1\r\n" + (*new_lines)[i] + "\r\n";
    }
    if (copied > 0) *diff += "C" + std::to_string(copied) + "\r\n";
    *diff += '\x1a';
    return new_list;
}

#if defined(TALVERN_BENCH_ARCHIVES)
// A ZIP archive (deflated) holding one member.
std::string zipped(const std::string& member, const std::string& bytes)
{
    std::vector<char> buffer(bytes.size() + (1u << 20));
    std::size_t used = 0;
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    archive_write_open_memory(zip, buffer.data(), buffer.size(), &used);
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_write_header(zip, entry);
    archive_write_data(zip, bytes.data(), bytes.size());
    archive_entry_free(entry);
    archive_write_close(zip);
    archive_write_free(zip);
    return std::string(buffer.data(), used);
}
#endif

// Every ratio of the update: the real week and the zipped week against the
// durable copy floor, each in its own folder on the disk, and the scale
// cases against their smallest.
bool bench_update(const std::string& measure, const std::string& update, const std::string& earlier_update,
                  const std::string& disk_root, int runs)
{
    const std::filesystem::path week =
        std::filesystem::path(__FILE__).parent_path() / "../../shared/data/fidonet-1996-nodediff";
    const std::string copy_floor = TALVERN_DURABLE_COPY;
    const bool have_copy_floor = !copy_floor.empty() && std::filesystem::exists(copy_floor);
    if (!std::filesystem::exists(week / "NODEDIFF.003")) {
        std::printf("\n(no talvern-update figures: ../shared/data/fidonet-1996-nodediff is absent)\n");
        return true;
    }
    bool all_ok = true;
    const std::string old_list = read_text((week / "NODELIST.362").string());
    const std::string diff = read_text((week / "NODEDIFF.003").string());
    const std::string new_list = read_text((week / "expected/NODELIST.003").string());
    const std::string new_size = std::to_string(new_list.size());
    const double memory_bound_kib = (2.0 * static_cast<double>(new_list.size()) + 2.0 * 1024 * 1024) / 1024;

    std::printf("\ntalvern-update (disk; each run in a folder put back before it, outside the time)\n");
    std::printf("| week | talvern-update / durable copy floor | peak RSS / (2 x list + 2 MiB) | medians ms |\n"
                "|---|---|---|---|\n");
    struct week_case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* arrival;
    };
    std::vector<week_case> weeks = {{"real week: NODELIST.362 + NODEDIFF.003",
                                     {{"NODELIST.362", old_list}, {"NODEDIFF.003", diff}},
                                     "NODEDIFF.003"}};
#if defined(TALVERN_BENCH_ARCHIVES)
    weeks.push_back({"the new list zipped: NODELIST.362 + NODELIST.Z03",
                     {{"NODELIST.362", old_list}, {"NODELIST.Z03", zipped("NODELIST.003", new_list)}},
                     "NODELIST.Z03"});
#else
    std::printf("(no zipped week: the bench was built without libarchive)\n");
#endif
    for (std::size_t w = 0; w < weeks.size(); ++w) {
        series_folder_case folder;
        folder.lay_out(disk_root + "/update-week-" + std::to_string(w), weeks[w].files);
        std::vector<std::vector<std::string>> commands = {{update, "-q"}};
        if (have_copy_floor) commands.push_back({copy_floor, "NODELIST.362", weeks[w].arrival, new_size});
        if (!earlier_update.empty()) commands.push_back({earlier_update, "-q"});
        const side_by_side s =
            time_together(measure, commands, folder.folder, runs, [&folder](std::size_t) { folder.put_back(); });
        char ratio[48] = "-";
        if (have_copy_floor && earlier_update.empty()) {
            std::snprintf(ratio, sizeof ratio, "%.2f", median_ratio(s, 0, 1));
        } else if (have_copy_floor) {
            std::snprintf(ratio, sizeof ratio, "%.2f -> %.2f", median_ratio(s, 2, 1), median_ratio(s, 0, 1));
        }
        char memory[64];
        if (earlier_update.empty()) {
            std::snprintf(memory, sizeof memory, "%.2f (%ld KiB)",
                          static_cast<double>(s.peak_kib[0]) / memory_bound_kib, s.peak_kib[0]);
        } else {
            std::snprintf(memory, sizeof memory, "%.2f -> %.2f (%ld KiB)",
                          static_cast<double>(s.peak_kib.back()) / memory_bound_kib,
                          static_cast<double>(s.peak_kib[0]) / memory_bound_kib, s.peak_kib[0]);
        }
        std::printf("| %s | %s | %s | update %.2f, floor %s |%s\n", weeks[w].name, ratio, memory,
                    median(s.seconds[0]) * 1e3,
                    have_copy_floor ? std::to_string(median(s.seconds[1]) * 1e3).substr(0, 5).c_str() : "-",
                    s.failed ? "  (a run failed)" : "");
        if (s.failed) all_ok = false;
        folder.put_back();
    }
    if (!have_copy_floor) std::printf("(no durable copy floor built: ../shared/bench/durable_copy.c is absent)\n");

    std::printf("\ntalvern-update scale (each against the smallest case of its kind, same run)\n");
    // a chain of weekly diffs from the 1997 list: 7 against 1
    {
        std::vector<std::pair<std::string, std::string>> files = {{"NODELIST.003", new_list}};
        std::vector<std::string> lines = lines_of(new_list);
        std::vector<std::vector<std::pair<std::string, std::string>>> chains;
        for (int week_number = 1; week_number <= 7; ++week_number) {
            std::vector<std::string> next_lines;
            std::string diff_text;
            next_edition(lines, week_number, &next_lines, &diff_text);
            char name[16];
            std::snprintf(name, sizeof name, "NODEDIFF.%03d", 3 + 7 * week_number);
            files.push_back({name, diff_text});
            lines = std::move(next_lines);
            if (week_number == 1 || week_number == 7) chains.push_back(files);
        }
        std::vector<series_folder_case> folders(2);
        std::vector<double> medians;
        bool failed = false;
        for (std::size_t c = 0; c < 2; ++c) {
            folders[c].lay_out(disk_root + "/update-chain-" + std::to_string(c), chains[c]);
        }
        // both cases interleaved in the same rounds
        const side_by_side s =
            time_together(measure, {{update, "-q", "-C", folders[0].folder}, {update, "-q", "-C", folders[1].folder}},
                          disk_root, runs, [&folders](std::size_t c) { folders[c].put_back(); });
        failed = s.failed;
        std::printf("a chain of 7 weekly diffs / 1 diff: %.2f (%.2f ms / %.2f ms; linear would be at most 7)%s\n",
                    median_ratio(s, 1, 0), median(s.seconds[1]) * 1e3, median(s.seconds[0]) * 1e3,
                    failed ? "  (a run failed)" : "");
        if (failed) all_ok = false;
        for (auto& folder : folders) folder.put_back();
    }
    // a series folder of 10,000 files against one of the week's files alone;
    // old/ holding 1,000 editions against an empty one, with --keep 0
    {
        const std::vector<std::pair<std::string, std::string>> files = {{"NODELIST.362", old_list},
                                                                        {"NODEDIFF.003", diff}};
        std::vector<series_folder_case> folders(4);
        for (std::size_t c = 0; c < folders.size(); ++c) {
            folders[c].lay_out(disk_root + "/update-folder-" + std::to_string(c), files);
        }
        for (int i = 0; i < 10000 - 3; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/OTHER%05d.TXT", i);
            std::ofstream(folders[1].folder + name).put('\n');
        }
        std::filesystem::create_directories(folders[3].folder + "/old");
        for (int edition = 0; edition < 1000; ++edition) {
            char name[32];
            std::snprintf(name, sizeof name, "NODELIST.%03d", edition);
            write_text(folders[3].folder + "/old/" + name,
                       with_crc(bench_first_line(0) + "\r\n;A an edition kept in old/\r\n,1\r\n\x1a"));
            folders[3].kept_in_old.insert(name);
        }
        ::sync();
        const side_by_side s = time_together(measure,
                                             {{update, "-q", "-C", folders[0].folder},
                                              {update, "-q", "-C", folders[1].folder},
                                              {update, "-q", "--keep", "0", "-C", folders[2].folder},
                                              {update, "-q", "--keep", "0", "-C", folders[3].folder}},
                                             disk_root, runs, [&folders](std::size_t c) { folders[c].put_back(); });
        std::printf("a series folder of 10,000 files / 3: %.2f (%.2f ms / %.2f ms)%s\n", median_ratio(s, 1, 0),
                    median(s.seconds[1]) * 1e3, median(s.seconds[0]) * 1e3, s.failed ? "  (a run failed)" : "");
        std::printf("old/ with 1,000 editions / none, --keep 0: %.2f (%.2f ms / %.2f ms)%s\n", median_ratio(s, 3, 2),
                    median(s.seconds[3]) * 1e3, median(s.seconds[2]) * 1e3, s.failed ? "  (a run failed)" : "");
        if (s.failed) all_ok = false;
    }
    return all_ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--generate") {
        write_text(std::string(argv[2]) + "/realistic.lst", with_crc(realistic_list()));
        write_text(std::string(argv[2]) + "/sorted.lst", with_crc(sorted_list()));
        write_text(std::string(argv[2]) + "/adversarial.lst", with_crc(adversarial_list()));
        return 0;
    }
    const std::string talvern = std::filesystem::absolute(argc > 1 ? argv[1] : "build/talvern").string();
    const std::string measure = (std::filesystem::path(argv[0]).parent_path() / "talvern_measure").string();
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 15;
    const std::string disk_base = argc > 3 ? argv[3] : "/var/tmp";
    const std::string earlier = argc > 4 ? std::filesystem::absolute(argv[4]).string() : std::string();
    const std::string floor = TALVERN_DURABLE_FLOOR;
    const bool have_floor = !floor.empty() && std::filesystem::exists(floor);
    if (!std::filesystem::exists(talvern)) {
        std::fprintf(stderr, "talvern_bench: no talvern at %s\n", talvern.c_str());
        return 2;
    }
    const std::string memory_root = scratch(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    const std::string disk_root = scratch(disk_base);
    if (memory_root.empty() || disk_root.empty()) {
        std::fprintf(stderr, "talvern_bench: cannot make the scratch directories\n");
        return 2;
    }
    std::printf("tmpfs %s, disk %s; %d interleaved runs per figure after a warm-up, medians\n", memory_root.c_str(),
                disk_root.c_str(), runs);
    if (!have_floor) std::printf("(no durable floor built: ../shared/bench/durable_floor.c is absent)\n");
    std::printf("\n");

    // each generated list states its CRC, so that --strict checks it
    std::vector<input> inputs = {{"realistic", with_crc(realistic_list()), ""},
                                 {"sorted", with_crc(sorted_list()), ""},
                                 {"adversarial", with_crc(adversarial_list()), ""}};
    const std::filesystem::path year_1997 = std::filesystem::path(__FILE__).parent_path() /
                                            "../../shared/data/fidonet-1996-nodediff/expected/NODELIST.003";
    if (std::filesystem::exists(year_1997)) {
        inputs.push_back({"fidonet-1997", "", std::filesystem::canonical(year_1997).string()});
    }

    std::printf("| input | talvern / wc -l (tmpfs) | talvern / wc -l (disk) | talvern / durable floor (disk) | "
                "peak RSS talvern (wc -l) | talvern -q --strict / talvern -q (tmpfs) |\n|---|---|---|---|---|---|\n");
    bool all_ok = true;
    for (const input& in : inputs) {
        const std::string memory_dir = memory_root + "/" + in.name;
        const std::string disk_dir = disk_root + "/" + in.name;
        const std::string memory_list = lay_out(memory_dir, in);
        const std::string disk_list = lay_out(disk_dir, in);
        std::vector<std::vector<std::string>> in_memory_commands = {{talvern}, {"wc", "-l", memory_list}};
        if (!earlier.empty()) in_memory_commands.push_back({earlier});
        const side_by_side in_memory = time_together(measure, in_memory_commands, memory_dir, runs);
        std::vector<std::vector<std::string>> on_disk = {{talvern}, {"wc", "-l", disk_list}};
        if (have_floor) on_disk.push_back({floor, disk_list, "1"});
        if (!earlier.empty()) on_disk.push_back({earlier});
        const side_by_side disk = time_together(measure, on_disk, disk_dir, runs);
        // "earlier -> this one" where an earlier talvern ran beside it
        auto ratio_text = [&](const side_by_side& s, std::size_t reference) {
            char text[48];
            if (earlier.empty()) {
                std::snprintf(text, sizeof text, "%.2f", median_ratio(s, 0, reference));
            } else {
                std::snprintf(text, sizeof text, "%.2f -> %.2f", median_ratio(s, s.seconds.size() - 1, reference),
                              median_ratio(s, 0, reference));
            }
            return std::string(text);
        };
        const std::string floor_ratio = have_floor ? ratio_text(disk, 2) : "-";
        // the strict run beside the plain one, both quiet, as the weekly job runs them
        std::vector<std::vector<std::string>> strict_commands = {{talvern, "-q", "--strict"}, {talvern, "-q"}};
        if (!earlier.empty()) {
            strict_commands.push_back({earlier, "-q", "--strict"});
            strict_commands.push_back({earlier, "-q"});
        }
        const side_by_side strict = time_together(measure, strict_commands, memory_dir, runs);
        char strict_ratio[48];
        if (earlier.empty()) {
            std::snprintf(strict_ratio, sizeof strict_ratio, "%.2f", median_ratio(strict, 0, 1));
        } else {
            std::snprintf(strict_ratio, sizeof strict_ratio, "%.2f -> %.2f", median_ratio(strict, 2, 3),
                          median_ratio(strict, 0, 1));
        }
        std::printf("| %s | %s | %s | %s | %.2f MiB (%.2f MiB) | %s |%s\n", in.name.c_str(),
                    ratio_text(in_memory, 1).c_str(), ratio_text(disk, 1).c_str(), floor_ratio.c_str(),
                    static_cast<double>(std::max(in_memory.peak_kib[0], disk.peak_kib[0])) / 1024,
                    static_cast<double>(in_memory.peak_kib[1]) / 1024, strict_ratio,
                    in_memory.failed || disk.failed || strict.failed ? "  (a run failed)" : "");
        std::printf("|   medians ms | talvern %.2f, wc %.2f | talvern %.2f, wc %.2f | floor %s | | strict %.2f, "
                    "plain %.2f |\n",
                    median(in_memory.seconds[0]) * 1e3, median(in_memory.seconds[1]) * 1e3,
                    median(disk.seconds[0]) * 1e3, median(disk.seconds[1]) * 1e3,
                    have_floor ? std::to_string(median(disk.seconds[2]) * 1e3).substr(0, 5).c_str() : "-",
                    median(strict.seconds[0]) * 1e3, median(strict.seconds[1]) * 1e3);
        if (!earlier.empty()) {
            std::printf("|   earlier ms | talvern %.2f | talvern %.2f | | %.2f MiB |\n",
                        median(in_memory.seconds.back()) * 1e3, median(disk.seconds.back()) * 1e3,
                        static_cast<double>(std::max(in_memory.peak_kib.back(), disk.peak_kib.back())) / 1024);
        }
        if (in_memory.failed || disk.failed || strict.failed) all_ok = false;
    }

    std::printf("\nscale (each against the smallest case of its kind)\n");
    // peak memory from 1,000 rows to 65,534
    {
        const input small{"realistic-1000", realistic_list(1000), ""};
        const std::string dir = memory_root + "/" + small.name;
        lay_out(dir, small);
        long small_peak = 0;
        long large_peak = 0;
        bool failed = false;
        median_seconds(measure, talvern, dir, 5, &small_peak, &failed);
        median_seconds(measure, talvern, memory_root + "/realistic", 5, &large_peak, &failed);
        std::printf("peak RSS, realistic 65,534 rows / 1,000 rows: %.2f (%ld KiB / %ld KiB)%s\n",
                    static_cast<double>(large_peak) / static_cast<double>(small_peak), large_peak, small_peak,
                    failed ? "  (a run failed)" : "");
        if (failed) all_ok = false;
    }
    // the series search: 100 statements against one, over 100,000 files
    {
        const std::string dir = memory_root + "/series";
        std::filesystem::create_directories(dir);
        for (int i = 0; i < 100000; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/OTHER%05d.LST", i);
            std::ofstream(dir + name).put('\n');
        }
        write_text(dir + "/NODELIST.001", ",1\r\n");
        // the statements must stand in the directory that they search (a
        // name with a directory part holds a '.' and names no series)
        write_text(dir + "/TALVERN.CFG", "DOMAIN------>d1 1 NODELIST\r\n");
        const side_by_side s = time_together(measure, {{talvern}}, dir, 5);
        std::string config;
        for (int i = 1; i <= 100; ++i) config += "DOMAIN------>d" + std::to_string(i) + " 1 NODELIST\r\n";
        write_text(dir + "/TALVERN.CFG", config);
        const side_by_side h = time_together(measure, {{talvern}}, dir, 5);
        const bool failed = s.failed || h.failed;
        std::printf("series search, 100 statements / 1 over a directory of 100,000 files: %.2f (%.2f ms / %.2f ms)%s\n",
                    median(h.seconds[0]) / median(s.seconds[0]), median(h.seconds[0]) * 1e3,
                    median(s.seconds[0]) * 1e3, failed ? "  (a run failed)" : "");
        if (failed) all_ok = false;
        std::filesystem::remove_all(dir);
    }
    // 65,535 domains, each with a one-line list, against one
    {
        const std::string dir = memory_root + "/domains";
        const std::string one = dir + "/one";
        std::filesystem::create_directories(one);
        write_text(dir + "/ONE.LST", ",1\r\n");
        write_text(dir + "/LAST.LST", ";A the last domain's list holds a comment only\r\n");
        // domain k's zone is k, so that every row is a net of its own; the
        // 65,535th domain adds no row, since the table holds 65,534
        std::string config;
        for (int k = 1; k <= 65535; ++k) {
            config += "DOMAIN------>d" + std::to_string(k) + " " + std::to_string(k) +
                      (k < 65535 ? " ONE.LST\r\n" : " LAST.LST\r\n");
        }
        write_text(dir + "/TALVERN.CFG", config);
        write_text(one + "/TALVERN.CFG", "DOMAIN------>d1 1 ../ONE.LST\r\n");
        bool failed = false;
        const double single = median_seconds(measure, talvern, one, 5, nullptr, &failed);
        long peak = 0;
        const double many = median_seconds(measure, talvern, dir, 5, &peak, &failed);
        std::printf("65,535 domains / 1, each with a one-line list: %.1f (%.2f ms / %.2f ms; %.2f us a domain; peak "
                    "%ld KiB)%s\n",
                    many / single, many * 1e3, single * 1e3, (many - single) / 65534 * 1e6, peak,
                    failed ? "  (a run failed)" : "");
        if (failed) all_ok = false;
        std::filesystem::remove_all(dir);
    }
    // a node list of 1 GiB (the realistic list padded with comment lines)
    {
        const std::string dir = memory_root + "/padded";
        std::filesystem::create_directories(dir);
        const std::string path = dir + "/padded.lst";
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            const std::string& realistic = inputs[0].text;
            const std::string body = realistic.substr(0, realistic.size() - 1);  // without its Ctrl-Z
            out.write(body.data(), static_cast<std::streamsize>(body.size()));
            std::string comments;
            while (comments.size() < (1u << 20)) comments += ";S padding padding padding padding padding padding\r\n";
            for (std::size_t written = body.size(); written < (std::size_t{1} << 30); written += comments.size()) {
                out.write(comments.data(), static_cast<std::streamsize>(comments.size()));
            }
            out.put('\x1a');
        }
        write_text(dir + "/TALVERN.CFG", "DOMAIN------>fidonet 1 padded.lst\r\n");
        const side_by_side s = time_together(measure, {{talvern}, {"wc", "-l", path}}, dir, 3);
        long small_peak = 0;
        bool failed = s.failed;
        median_seconds(measure, talvern, memory_root + "/realistic", 5, &small_peak, &failed);
        std::printf("1 GiB list: peak RSS / realistic list's %.2f (%ld KiB / %ld KiB); talvern / wc -l %.2f (%.0f ms / "
                    "%.0f ms)%s\n",
                    static_cast<double>(s.peak_kib[0]) / static_cast<double>(small_peak), s.peak_kib[0], small_peak,
                    median_ratio(s, 0, 1), median(s.seconds[0]) * 1e3, median(s.seconds[1]) * 1e3,
                    failed ? "  (a run failed)" : "");
        if (failed) all_ok = false;
    }
    // the weekly job's other half, where talvern-update stands beside talvern
    const std::string update = (std::filesystem::path(talvern).parent_path() / "talvern-update").string();
    const std::string earlier_update =
        earlier.empty() ? std::string() : (std::filesystem::path(earlier).parent_path() / "talvern-update").string();
    if (std::filesystem::exists(update)) {
        if (!bench_update(measure, update, std::filesystem::exists(earlier_update) ? earlier_update : std::string(),
                          disk_root, runs)) {
            all_ok = false;
        }
    } else {
        std::printf("\n(no talvern-update beside %s)\n", talvern.c_str());
    }
    std::filesystem::remove_all(memory_root);
    std::filesystem::remove_all(disk_root);
    return all_ok ? 0 : 1;
}
