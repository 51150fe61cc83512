// Expected reports: the lines that talvern prints, built as the tests expect
// them, so that every test compares a run's whole output with one spelling of
// each line: the banner, a domain's opening and its count, the summary, the
// messages that end a failed run, and the whole report on the example
// network.
#pragma once

#include "talvern/shared.h"

#include <cstdio>
#include <string>

// The banner that opens every run (before the capacity line).
inline std::string banner()
{
    return std::string("\nTalvern version ") + talvern_version + " -- by the Talvern developers\n";
}

// The line that starts a domain's node list.
inline std::string domain_opening(const std::string& domain, const std::string& list)
{
    char name[16];
    std::snprintf(name, sizeof name, "%-8s", domain.c_str());
    return "\nProcessing domain:  " + std::string(name) + "    Node list:  " + list + "\n";
}

// The count that ends a list read to its end.
inline std::string list_count(const std::string& list, unsigned unique)
{
    return "\n" + list + " contained " + std::to_string(unique) + " unique nodes.\n";
}

// The report of a domain's list that was read to its end without a warning.
inline std::string read_report(const std::string& domain, const std::string& list, unsigned unique)
{
    return domain_opening(domain, list) + list_count(list, unique);
}

// One line of the summary after "Processing ended normally.".
inline std::string summary_line(const std::string& domain, unsigned nodes)
{
    char line[64];
    std::snprintf(line, sizeof line, "Domain %-8s -- %5u nodes.\n", domain.c_str(), nodes);
    return line;
}

inline constexpr char ended_normally[] = "\nProcessing ended normally.\n";
inline constexpr char cannot_open_config[] = "\nCouldn't open config file TALVERN.CFG\n";
inline constexpr char cannot_open_index[] = "\nCouldn't open output file TALVERN.NOD\n";
inline constexpr char write_fell_short[] = "\nError writing output data file.\n";

// The whole report of a run on examples/network (after the banner and the
// capacity line of 65535 rows): the newest of the series, two zones sharing
// net 261, two domains sharing net 103.
inline std::string example_network_report()
{
    return domain_opening("fidonet", "NODELIST.352") +
           "Non-unique net/node:  1:261/0@fidonet              2:261/0@fidonet\n"
           "Non-unique net/node:  1:261/38@fidonet             2:261/38@fidonet\n" +
           list_count("NODELIST.352", 16) + read_report("amiganet", "AMIGA.LST", 5) +
           domain_opening("testnet", "TESTNET.TXT") +
           "Non-unique net/node:  1:103/0@fidonet              99:103/0@testnet\n"
           "Non-unique net/node:  1:103/1@fidonet              99:103/1@testnet\n" +
           list_count("TESTNET.TXT", 3) + ended_normally + summary_line("fidonet", 16) + summary_line("amiganet", 5) +
           summary_line("testnet", 3);
}
