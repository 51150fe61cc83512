// The console: which stream each kind of message takes in each program's
// form, what quiet mode leaves out, how lines are shown safely, and how
// captures nest and keep their failures.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct form_case {
    const char* name;
    bool failures_to_errors;
    bool shown_safely;
    bool quiet;
    std::string output;
    std::string errors;
};

TEST(Console, EachKindOfMessageTakesTheStreamOfItsProgramsForm)
{
    const form_case cases[] = {
        // talvern: its report is one text, failures and all
        {"talvern", false, false, false, "banner\n\nError: a\x1b[2Jb\nfailed\n", "note 7\n"},
        {"talvern quiet", false, false, true, "\nError: a\x1b[2Jb\nfailed\n", "note 7\n"},
        // the tools: failures on standard error, after the notes as they came
        {"tool", true, false, false, "banner\n", "\nError: a\x1b[2Jb\nnote 7\nfailed\n"},
        // the update: every line shown safely, a newline within a message
        // too, its final newline kept
        {"update", true, true, false, "banner\n", "\\x0aError: a\\x1b[2Jb\nnote 7\nfailed\n"},
        {"update quiet", true, true, true, "", "\\x0aError: a\\x1b[2Jb\nnote 7\nfailed\n"},
    };
    for (const form_case& c : cases) {
        SCOPED_TRACE(c.name);
        const console_form form(c.failures_to_errors, c.shown_safely);
        set_console_quiet(c.quiet);
        console_capture caught;
        say("banner\n");
        const bool result = fail_with("\nError: %s\n", "a\x1b[2Jb");
        note("note %d\n", 7);
        complain("failed\n");
        set_console_quiet(false);
        EXPECT_FALSE(result);
        EXPECT_EQ(caught.failures(), 2u);
        EXPECT_EQ(caught.output, c.output);
        EXPECT_EQ(caught.errors, c.errors);
    }
}

TEST(Console, AUsageFaultIsTwoLinesOnStandardErrorInEveryForm)
{
    for (const bool tool : {false, true}) {
        const console_form form(tool, tool);
        console_capture caught;
        EXPECT_FALSE(usage_fault("talvern-x", "unknown option '--bogus'"));
        EXPECT_EQ(caught.output, "");
        EXPECT_EQ(caught.errors, "talvern-x: unknown option '--bogus'\nTry 'talvern-x --help' for more information.\n");
        EXPECT_EQ(caught.failures(), 1u);
    }
}

TEST(Console, ACaptureWithinACaptureKeepsItsOwnMessagesAndFailures)
{
    console_capture outer;
    reset_console_failure_count();
    complain("outer failure\n");
    {
        console_capture inner;
        complain("inner failure\n");
        say("inner report\n");
        EXPECT_EQ(inner.failures(), 1u);
        EXPECT_EQ(console_failure_count(), 2u);
        EXPECT_EQ(inner.output, "inner failure\ninner report\n");
    }
    // the inner failure was the inner catcher's to word: it counts no more
    EXPECT_EQ(console_failure_count(), 1u);
    say("outer report\n");
    EXPECT_EQ(outer.output, "outer failure\nouter report\n");
    EXPECT_EQ(outer.failures(), 1u);
}

TEST(Console, HeldMessagesGoOnOrAreDropped)
{
    console_capture caught;
    say("before\n");
    hold_console_messages();
    say("kept\n");
    complain("kept failure\n");
    note("a note is never held\n");
    EXPECT_EQ(caught.output, "before\n");
    release_console_messages(true);
    hold_console_messages();
    say("dropped\n");
    release_console_messages(false);
    say("after\n");
    EXPECT_EQ(caught.output, "before\nkept\nkept failure\nafter\n");
    EXPECT_EQ(caught.errors, "a note is never held\n");
}

TEST(Console, AMessageLongerThanTheSmallBufferGoesOutWhole)
{
    const std::string path(5000, 'p');
    for (const bool safely : {false, true}) {
        const console_form form(false, safely);
        console_capture caught;
        say("%s: %s\n", path.c_str(), "done");
        say_text(path + "\n");
        EXPECT_EQ(caught.output, path + ": done\n" + path + "\n");
    }
}

}  // namespace
