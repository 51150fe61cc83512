// Refused options: what getopt_long refuses, named as the user wrote it, in
// the words that every program says.
#include "platform/refused_option.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// No two options share a code: those without a short form return 1000 and 1001, values no option
// character has. "--d" fits both "directory" and "dry-run" and so is ambiguous, while "--di" fits
// only the first. The row of nulls ends the table for getopt_long.
const option long_options[] = {
    {"help", no_argument, nullptr, 'h'},        {"directory", required_argument, nullptr, 'C'},
    {"dry-run", no_argument, nullptr, 'n'},     {"strict", no_argument, nullptr, 1000},
    {"wait", required_argument, nullptr, 1001}, {nullptr, 0, nullptr, 0},
};

// The reason for the first refusal of getopt_long over `arguments`, or ""
// where it refuses none.
std::string first_refusal(std::vector<std::string> arguments)
{
    // These pointers lead into `program` and the by-value `arguments`, which must therefore
    // outlive the loop and not be resized during it.
    std::vector<char*> argv;
    std::string program = "program";
    argv.push_back(program.data());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    opterr = 0;
    // Zero, not one, makes glibc start afresh, so that no place inside a cluster such as "-nx"
    // carries over from the case before.
    optind = 0;
    for (;;) {
        // The count leaves out the closing null. The ":" after "+" makes a missing value come back
        // as ':' instead of '?', which picks the call below.
        const int choice = getopt_long(static_cast<int>(argv.size() - 1), argv.data(), "+:hC:n", long_options, nullptr);
        if (choice == -1) return "";
        if (choice == ':') return refused_option(long_options, argv.data(), true, "a folder");
        if (choice == '?') return refused_option(long_options, argv.data(), false);
    }
}

TEST(RefusedOption, NamedAsWrittenWithTheReason)
{
    struct refusal_case {
        std::vector<std::string> arguments;
        std::string reason;
    };
    const refusal_case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--bogus=1"}, "unknown option '--bogus'"},
        {{"-x"}, "unknown option '-x'"},
        // a short one alone out of its cluster
        {{"-nx"}, "unknown option '-x'"},
        {{"--help=1"}, "option '--help' takes no value"},
        {{"--strict=yes"}, "option '--strict' takes no value"},
        // an abbreviation as abbreviated
        {{"--dry=1"}, "option '--dry' takes no value"},
        {{"--d"}, "ambiguous option '--d'"},
        {{"--di"}, "option '--di' needs a folder"},
        {{"--directory"}, "option '--directory' needs a folder"},
        {{"--wait"}, "option '--wait' needs a folder"},
        {{"-C"}, "option '-C' needs a folder"},
        {{"-nC"}, "option '-C' needs a folder"},
        {{"-n", "--directory=x", "--strict"}, ""},
    };
    for (const refusal_case& c : cases) {
        std::string shown;
        for (const std::string& argument : c.arguments) shown += argument + " ";
        // Giving the arguments here tells which row failed.
        EXPECT_EQ(first_refusal(c.arguments), c.reason) << shown;
    }
    EXPECT_EQ(option_needs("--file", "a file name"), "option '--file' needs a file name");
}

}  // namespace
