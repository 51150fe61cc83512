// Node table: a power-of-two binary search over four parallel columns, and
// a block move of each column to open the row where the new address goes.
#include "nodetable/node_table.h"

#include "platform/console.h"
#include "platform/table_memory.h"

#include <cstdio>
#include <cstring>

namespace {

// -1, 0 or 1 as a is below, equal to or above b, by value.
int order_of(std::int16_t a, std::int16_t b) { return (a > b) - (a < b); }

void store_row(node_table* table, unsigned row, const address_state& address)
{
    table->domain[row] = address.domain;
    table->zone[row] = address.zone;
    table->net[row] = address.net;
    table->node[row] = address.node;
}

// Opens row `position` by moving rows position to last one place up, the
// topmost first, in every column. The staging slot just past the last row
// is overwritten.
void open_row(node_table* table, unsigned position, unsigned last)
{
    const std::size_t bytes = (last - position + 1) * sizeof(std::int16_t);
    for (std::int16_t* column : {table->domain, table->zone, table->net, table->node}) {
        std::memmove(column + position + 1, column + position, bytes);
    }
}

void format_row(const node_table* table, const domain_registry* domains, unsigned row, char* text,
                std::size_t size)
{
    const domain_record* record =
        find_domain_by_number(domains, static_cast<std::uint16_t>(table->domain[row]));
    std::snprintf(text, size, "%d:%d/%d@%s", table->zone[row], table->net[row], table->node[row],
                  record != nullptr ? record->name : "");
}

} // namespace

bool size_node_table(node_table* table, std::uint16_t wanted)
{
    release_node_table(table);
    std::uint16_t capacity = 0;
    void* storage = obtain_table_memory(wanted, &capacity);
    if (storage == nullptr) return false;
    auto* columns = static_cast<std::int16_t*>(storage);
    table->storage = storage;
    table->capacity = capacity;
    table->count = 0;
    table->domain = columns;
    table->zone = columns + capacity;
    table->net = columns + 2 * static_cast<std::size_t>(capacity);
    table->node = columns + 3 * static_cast<std::size_t>(capacity);
    return true;
}

void release_node_table(node_table* table)
{
    release_table_memory(table->storage);
    *table = node_table{};
}

int compare_entries(const node_table* table, const domain_registry* domains, unsigned a, unsigned b)
{
    if (a >= table->count) return 1;
    int r = order_of(table->net[a], table->net[b]);
    if (r != 0) return r;
    r = order_of(table->node[a], table->node[b]);
    if (r != 0) return r;
    r = order_of(table->zone[a], table->zone[b]);
    if (r == 0) r = order_of(table->domain[a], table->domain[b]);
    if (r != 0) report_non_unique(table, domains, a, b);
    return r;
}

void report_non_unique(const node_table* table, const domain_registry* domains, unsigned a, unsigned b)
{
    char first[64];
    char second[64];
    format_row(table, domains, a, first, sizeof first);
    format_row(table, domains, b, second, sizeof second);
    say("Non-unique net/node:  %-27s  %s\n", first, second);
}

bool insert_node(node_table* table, domain_registry* domains, const address_state& address,
                 std::uint16_t* file_unique_count)
{
    const unsigned n = table->count;
    store_row(table, n, address);
    domain_record* current = find_domain_by_number(domains, static_cast<std::uint16_t>(address.domain));

    if (n != 0) {
        unsigned step = 1;
        while (step * 2 <= n && step < 32768) step *= 2;
        unsigned probe = step - 1;
        int r = compare_entries(table, domains, probe, n);
        for (;;) {
            step /= 2;
            if (step == 0 || r == 0) break;
            probe = (r > 0) ? probe - step : probe + step;
            r = compare_entries(table, domains, probe, n);
        }
        if (r == 0) return true; // stored already: the staging slot is abandoned

        const unsigned position = (r < 0) ? probe + 1 : probe;
        if (position < n) {
            open_row(table, position, n - 1);
            store_row(table, position, address);
        }
    }

    ++table->count;
    ++*file_unique_count;
    if (current != nullptr) ++current->node_count;

    if (n != 0 && table->count >= table->capacity) {
        say("\nMaximum nodes (%u) exceeded.\n", static_cast<unsigned>(table->capacity));
        return fail_with("Try using more memory.\n");
    }
    return true;
}
