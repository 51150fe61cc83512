// Node index writer: writes TALVERN.NOD, the binary image of the node table
// with the domain names that its rows refer to. Reads the domain registry
// and the node table; writes through an output file that the run driver
// opens and puts in place. The file's layout, field by field, is
// index_format.h.
#pragma once

#include "config/domain_registry.h"
#include "index/index_format.h"
#include "nodetable/node_table.h"
#include "platform/output_file.h"

// Writes the header, the name records in registry order and the rows in
// table order. False after "\nError writing output data file.\n" when a write
// falls short.
bool write_node_index(output_file* file, const domain_registry* domains, const node_table* table);
