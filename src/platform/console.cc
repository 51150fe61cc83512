// Console: formats messages and writes them to the two standard streams, or
// to the strings a test has asked for.
#include "platform/console.h"

#include "platform/shown_text.h"
#include "talvern/shared.h"

#include <cstdarg>
#include <cstdio>

namespace {

// Turns each message into text and passes it down one path: the public calls format through send,
// send_text makes the text safe to show where that is asked for, and put picks its destination.
// The settings are shared by the whole process, so a change affects the next message from any
// caller. The quiet test sits in the report calls alone, above that path, so failures and notes
// pass whatever its value. Scoped objects save settings on entry and restore them on exit, so they
// must end in reverse order of their creation.
std::string* caught_output = nullptr;
std::string* caught_errors = nullptr;
bool quiet = false;
bool failures_to_errors = false;
bool safely = false;
bool holding = false;
unsigned failure_count = 0;
std::string held;

enum class stream_name { output, errors };

void put(stream_name stream, std::string_view text)
{
    if (stream == stream_name::output) {
        // Holding comes before capture, so held reports reach a capturing string only on release.
        // Text for the error stream is not held and can go out ahead of reports said earlier.
        if (holding) {
            held.append(text);
        } else if (caught_output != nullptr) {
            caught_output->append(text);
        } else {
            std::fwrite(text.data(), 1, text.size(), stdout);
        }
    } else if (caught_errors != nullptr) {
        caught_errors->append(text);
    } else {
        // the reports said before it go out first, so that where both
        // streams go to one file (cron's mail, 2>&1) the lines stand in the
        // order they were said
        std::fflush(stdout);
        std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

void send_text(stream_name stream, std::string_view text)
{
    if (safely) {
        put(stream, shown_line(std::string(text)));
    } else {
        put(stream, text);
    }
}

void send(stream_name stream, const char* format, std::va_list arguments)
{
    char small[1024];
    std::va_list again;
    // The first vsnprintf uses up `arguments`, so a second pass needs its own copy, and every
    // return path must end that copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    // A formatting error drops the text, but complain and fail_with have counted the failure by
    // then.
    if (length < 0) {
        va_end(again);
        return;
    }
    // The length leaves out the terminator: 1023 characters still fit in `small`, while 1024 take
    // the second pass with a buffer of 1025 bytes.
    if (static_cast<std::size_t>(length) < sizeof small) {
        va_end(again);
        send_text(stream, std::string_view(small, static_cast<std::size_t>(length)));
        return;
    }
    // a message with a long path: format it again into a buffer that fits
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    va_end(again);
    large.resize(static_cast<std::size_t>(length));
    send_text(stream, large);
}

// The two lines of a usage fault, as the GNU tools word them.
std::string usage_complaint_line(const char* program, const std::string& complaint)
{
    return std::string(program) + ": " + complaint + "\n";
}

std::string help_pointer_line(const char* program)
{
    return std::string("Try '") + program + " --help' for more information.\n";
}

// Looked up at each failure, so a console_form made or ended between two failures redirects the
// second.
stream_name failure_stream() { return failures_to_errors ? stream_name::errors : stream_name::output; }

}  // namespace

void say(const char* format, ...)
{
    if (quiet) return;
    std::va_list arguments;
    va_start(arguments, format);
    send(stream_name::output, format, arguments);
    va_end(arguments);
}

void say_text(std::string_view text)
{
    if (!quiet) send_text(stream_name::output, text);
}

void complain(const char* format, ...)
{
    ++failure_count;
    std::va_list arguments;
    va_start(arguments, format);
    send(failure_stream(), format, arguments);
    va_end(arguments);
}

bool fail_with(const char* format, ...)
{
    ++failure_count;
    std::va_list arguments;
    va_start(arguments, format);
    send(failure_stream(), format, arguments);
    va_end(arguments);
    return false;
}

void note(const char* format, ...)
{
    std::va_list arguments;
    va_start(arguments, format);
    send(stream_name::errors, format, arguments);
    va_end(arguments);
}

bool usage_fault(const char* program, const std::string& complaint)
{
    ++failure_count;
    send_text(stream_name::errors, usage_complaint_line(program, complaint));
    send_text(stream_name::errors, help_pointer_line(program));
    return false;
}

// Goes through say, so quiet mode silences it too.
void say_version(const char* program) { say("%s (Talvern) %s\n", program, talvern_version); }

void set_console_quiet(bool only_failures) { quiet = only_failures; }

console_form::console_form(bool to_errors, bool shown_safely)
    : earlier_failures_to_errors(failures_to_errors), earlier_shown_safely(safely)
{
    // The member initialisers have already saved the old values; only now may they be overwritten.
    failures_to_errors = to_errors;
    safely = shown_safely;
}

console_form::~console_form()
{
    failures_to_errors = earlier_failures_to_errors;
    safely = earlier_shown_safely;
}

unsigned console_failure_count() { return failure_count; }

void reset_console_failure_count() { failure_count = 0; }

void hold_console_messages() { holding = true; }

void release_console_messages(bool send)
{
    // Cleared first, or put would append the held text to itself instead of sending it.
    holding = false;
    // Uses put, not send_text: the text was made safe, where asked, before it was held.
    if (send && !held.empty()) put(stream_name::output, held);
    held.clear();
    held.shrink_to_fit();
}

void capture_console(std::string* output, std::string* errors)
{
    // what went to the streams so far goes out before the console moves
    if (output == nullptr) std::fflush(stdout);
    if (errors == nullptr) std::fflush(stderr);
    caught_output = output;
    caught_errors = errors;
}

console_capture::console_capture()
    : earlier_output(caught_output), earlier_errors(caught_errors), failures_before(failure_count)
{
    capture_console(&output, &errors);
}

console_capture::~console_capture()
{
    capture_console(earlier_output, earlier_errors);
    // With 3 failures before the capture and 2 during it, failures() gives 5 - 3 = 2, and the
    // count returns to 3 here.
    failure_count = failures_before;
}

unsigned console_capture::failures() const { return failure_count - failures_before; }

// The flush brings out errors still waiting in the buffer; ferror remembers an earlier failed
// write, whose result put does not check.
bool console_output_written() { return std::fflush(stdout) == 0 && std::ferror(stdout) == 0; }
