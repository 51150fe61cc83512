// The state of one compile: what the node lists are read into (the domains,
// the node table, the address that the lists move: node_list_reader.h), the
// one line buffer that the configuration scan reads into, the directories
// that the series search has listed, and what --strict asks. Owned by the
// run driver for the whole run and handed to the DOMAIN statement handler
// line by line.
#pragma once

#include "nodelist/node_list_reader.h"
#include "platform/directory_lock.h"
#include "platform/directory_search.h"
#include "talvern/shared.h"

struct compile_state : node_list_state {
    char line_buffer[line_buffer_size]{};
    bool strict = false;           // --strict: each node list is checked too
    unsigned lock_wait_seconds = default_lock_wait_seconds;  // for each series folder's lock
    unsigned long statements = 0;  // DOMAIN statements met that name a node list
    directory_listings listings;   // each directory listed once per run
};
