// DOS text files on Linux: the configuration file and the node lists are
// read as DOS wrote them. Each CR LF pair arrives as one newline, a CR that
// no LF follows stays an ordinary character, and a Ctrl-Z byte (0x1A) ends
// the text as if the file ended there. Reads through a buffer of its own;
// knows nothing of what the lines mean.
#pragma once

#include <cstddef>

constexpr std::size_t text_file_buffer_size = 65536;

struct text_file {
    int descriptor = -1;
    bool at_end = false;     // a read has met the end of the text
    bool failed = false;     // a read failed for another reason (a device error)
    bool text_ends = false;  // the buffer holds the Ctrl-Z that ends the text
    std::size_t position = 0;
    std::size_t filled = 0;
    unsigned char buffer[text_file_buffer_size];

    text_file() = default;
    text_file(const text_file&) = delete;
    text_file& operator=(const text_file&) = delete;
    ~text_file();
};

// Opens `path` for text reading. False when it cannot be opened, is no
// regular file (a directory, a device, a pipe), or cannot be read at all.
// Prints nothing.
bool open_text_file(text_file* file, const char* path);

// Reads the next line into `line` as fgets does: at most size - 1
// characters, up to and including a newline when it fits, then a terminator.
// True when a line was read. False when the end of the text was met before
// any character (at_end is then set) or when a read failed (failed is set,
// and the partial line is dropped). A last line without a newline is read
// like any other and sets at_end.
bool read_text_line(text_file* file, char* line, std::size_t size);

// Closes the file; harmless on a file that is not open.
void close_text_file(text_file* file);
