// Table memory on Linux: stands in for the DOS allocation of the largest
// free block. Hands out one block of bytes for the node table and takes it
// back; knows nothing of what the bytes hold. Prints nothing.
#pragma once

#include <cstddef>

// One block of `bytes` bytes, or nullptr when the system cannot give it
// with room to spare for the rest of the run (a megabyte of address space).
// The block's pages are not touched here, so a table takes memory only as
// it fills.
void* obtain_table_memory(std::size_t bytes);

// Makes the `bytes` bytes at `at` in a block from obtain_table_memory
// ready ahead of their first use: on Linux their pages are filled in with
// one call, where the first touch of each would otherwise stop the program
// once a page. Every page the range touches is filled in (what those pages
// hold stays as it is); harmless where the system cannot do it.
void prepare_table_memory(void* at, std::size_t bytes);

// Releases a block from obtain_table_memory; nullptr is harmless.
void release_table_memory(void* block);
