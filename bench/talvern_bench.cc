// talvern_bench: times whole talvern runs against `wc -l` on the same node
// lists, and measures talvern's peak resident memory.
//
//   talvern_bench [path/to/talvern] [runs] [scratch directory]
//   talvern_bench --generate DIRECTORY    (writes the generated lists only)
//
// Generates node lists with CR LF line ends, a final Ctrl-Z and realistic
// trailing fields, each of 65,534 distinct rows (the most the table holds),
// in three shapes: realistic (zones 1 to 6 in order, their nets interleaving
// in net order), sorted (every row after all earlier ones) and adversarial
// (every row before almost all earlier ones). Adds the real 2014 FidoNet list
// where ../shared/data holds it, and a realistic list padded with comment
// lines to 100 times its size for the memory check. For each input it runs
// talvern and wc -l in pairs after a warm-up and prints the median ratio of
// their wall times, the range of the ratios and talvern's peak memory.
//
// The scratch directory is /dev/shm where it exists: talvern flushes the new
// index to disk before it renames it into place, and on a real disk that
// wait for the device (a few milliseconds here) would swamp what the compile
// itself costs. Name a directory on a disk to measure with it.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int most_rows = 65534;

struct list_writer {
    std::string text;
    int rows = 0;
    unsigned seed = 1;

    unsigned next()
    {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    }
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

// Zones 1 to 6 in order; each has regions and hosts whose nets overlap the
// other zones' ranges, so that the rows of a later zone land all through the
// table, as they do with the world list.
std::string realistic_list()
{
    list_writer w;
    w.comment(";A Generated realistic node list");
    const int per_zone = most_rows / 6;
    for (int zone = 1; zone <= 6; ++zone) {
        const int zone_end = zone == 6 ? most_rows : w.rows + per_zone;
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
    for (int net = 2; w.rows < most_rows; ++net) {
        w.line("Host", net);
        for (int node = 1; node <= 200 && w.rows < most_rows; ++node) w.line("", node);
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
    for (int net = 32000; w.rows < most_rows; --net) {
        w.line("Host", net);
        for (int node = 200; node >= 1 && w.rows < most_rows; --node) w.line("", node);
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
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct input {
    std::string name;
    std::string directory;  // holds TALVERN.CFG and the list
    std::string list;       // the list's path, for wc -l
};

input prepare(const std::string& root, const std::string& name, const std::string& list_path)
{
    const std::string directory = root + "/" + name;
    std::filesystem::create_directories(directory);
    write_text(directory + "/TALVERN.CFG", "DOMAIN------>fidonet 1 " + list_path + "\r\n");
    return input{name, directory, list_path};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--generate") {
        write_text(std::string(argv[2]) + "/realistic.lst", realistic_list());
        write_text(std::string(argv[2]) + "/sorted.lst", sorted_list());
        write_text(std::string(argv[2]) + "/adversarial.lst", adversarial_list());
        return 0;
    }
    const std::string talvern = std::filesystem::absolute(argc > 1 ? argv[1] : "build/talvern").string();
    const std::string measure = (std::filesystem::path(argv[0]).parent_path() / "talvern_measure").string();
    const int runs = argc > 2 ? std::max(5, std::atoi(argv[2])) : 11;
    if (!std::filesystem::exists(talvern)) {
        std::fprintf(stderr, "talvern_bench: no talvern at %s\n", talvern.c_str());
        return 2;
    }
    const std::string base = argc > 3 ? argv[3] : std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/talvern-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "talvern_bench: cannot make a directory in %s\n", base.c_str());
        return 2;
    }
    const std::string root = pattern;
    std::printf("scratch directory %s, %d runs per input after a warm-up\n\n", root.c_str(), runs);

    std::vector<input> inputs;
    const struct {
        const char* name;
        std::string (*make)();
    } shapes[] = {{"realistic", realistic_list}, {"sorted", sorted_list}, {"adversarial", adversarial_list}};
    std::string realistic;
    for (const auto& shape : shapes) {
        const std::string text = shape.make();
        if (std::string(shape.name) == "realistic") realistic = text;
        const std::string path = root + "/" + shape.name + ".lst";
        write_text(path, text);
        inputs.push_back(prepare(root, shape.name, path));
    }
    const std::filesystem::path real =
        std::filesystem::path(__FILE__).parent_path() / "../../shared/data/fidonet-2014-122-crlf/NODELIST.122";
    if (std::filesystem::exists(real)) {
        inputs.push_back(prepare(root, "real-2014", std::filesystem::canonical(real).string()));
    }

    std::printf("%-12s %7s %9s %9s %12s %15s %10s\n", "input", "MB", "wc -l ms", "talvern", "median ratio",
                "min-max", "peak KiB");
    bool all_ok = true;
    for (const input& in : inputs) {
        const std::vector<std::string> compile = {talvern};
        const std::vector<std::string> count = {"wc", "-l", in.list};
        run(measure, compile, in.directory);  // warm-up: the caches hold the list
        run(measure, count, in.directory);
        std::vector<double> ratios, wc_times, talvern_times;
        long peak = 0;
        int status = 0;
        for (int i = 0; i < runs; ++i) {
            const run_result t = run(measure, compile, in.directory);
            const run_result w = run(measure, count, in.directory);
            ratios.push_back(t.seconds / w.seconds);
            talvern_times.push_back(t.seconds);
            wc_times.push_back(w.seconds);
            peak = std::max(peak, t.peak_kib);
            if (t.status != 0) status = t.status;
        }
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        char range[32];
        std::snprintf(range, sizeof range, "%.2f-%.2f", *low, *high);
        std::printf("%-12s %7.2f %9.2f %9.2f %12.2f %15s %10ld%s\n", in.name.c_str(),
                    static_cast<double>(std::filesystem::file_size(in.list)) / 1e6, median(wc_times) * 1e3,
                    median(talvern_times) * 1e3, median(ratios), range, peak,
                    status == 0 ? "" : "  (talvern failed)");
        if (status != 0) all_ok = false;
    }

    // memory must not grow with the size of a list: pad the realistic one
    // with comment lines to 100 times its size
    {
        const std::string path = root + "/padded.lst";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const std::string body = realistic.substr(0, realistic.size() - 1);  // without its Ctrl-Z
        out.write(body.data(), static_cast<std::streamsize>(body.size()));
        std::string comments;
        while (comments.size() < (1u << 20)) comments += ";S padding padding padding padding padding padding\r\n";
        for (std::size_t written = 0; written < 99 * body.size(); written += comments.size()) {
            out.write(comments.data(), static_cast<std::streamsize>(comments.size()));
        }
        out.put('\x1a');
        out.close();
        const input padded = prepare(root, "padded", path);
        const run_result small = run(measure, {talvern}, root + "/realistic");
        const run_result large = run(measure, {talvern}, padded.directory);
        std::printf("\npeak memory: realistic %ld KiB, padded to %.0f MB %ld KiB (%.2f s)%s\n", small.peak_kib,
                    static_cast<double>(std::filesystem::file_size(path)) / 1e6, large.peak_kib, large.seconds,
                    large.status == 0 ? "" : "  (talvern failed)");
        if (large.status != 0) all_ok = false;
    }
    std::filesystem::remove_all(root);
    return all_ok ? 0 : 1;
}
