// The state of one compile: the domains, the node table, the address that
// the node lists move, and the one line buffer that the configuration scan
// and the node list reader share, and the directories that the series
// search has listed. Owned by the run driver for the whole run.
#pragma once

#include "config/domain_registry.h"
#include "nodetable/node_table.h"
#include "platform/directory_search.h"
#include "talvern/shared.h"

struct compile_state {
    domain_registry domains;
    node_table table;
    address_state address{};
    char line_buffer[line_buffer_size]{};
    bool strict = false;         // --strict: each node list is checked too
    unsigned long statements = 0;  // DOMAIN statements met that name a node list
    directory_listings listings;  // each directory listed once per run
};
