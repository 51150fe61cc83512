// Output file on Linux: replaces a file whole. The new content goes to a
// temporary file beside the old one, which is flushed to disk and renamed
// over it only once every write has succeeded, so that a reader sees the old
// file or the new one and never a mix. Where the directory takes no new file
// but the old file is writable, the file is rewritten in place, cut to its
// new length, and put back as it was if a write falls short. Prints nothing.
#pragma once

#include <cstddef>
#include <string>

struct output_file {
    int descriptor = -1;
    bool in_place = false;
    bool created = false;          // in place: the file did not exist before
    std::string final_path;        // the file that is replaced
    std::string temporary_path;    // empty when writing in place
    unsigned char* old_content = nullptr;  // in place: the bytes to put back
    std::size_t old_size = 0;
    bool old_saved = false;
    std::size_t written = 0;

    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();
};

// Makes ready to replace `name`. False, with nothing changed on disk, when
// `name` is a directory, an existing file that cannot be opened for writing,
// or a file that cannot be created. A new file gets read and write permission
// as the umask allows; a replaced one keeps its permission bits.
bool open_output_file(output_file* file, const char* name);

// Writes all `size` bytes; false when a write fails or falls short.
bool write_output(output_file* file, const void* data, std::size_t size);

// Puts the written content in place of the old file. False when the flush,
// the close or the rename fails; the old file is then kept as it was.
bool commit_output_file(output_file* file);

// Gives up: removes the temporary file, or puts the old content back.
// Harmless after a commit or on a file that was never opened.
void abandon_output_file(output_file* file);
