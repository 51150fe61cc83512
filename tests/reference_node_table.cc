// The straightforward node table: every probe reads its row, every
// insertion moves the rows above it.
#include "reference_node_table.h"

#include "platform/console.h"

#include <cstring>

namespace {

// Subtracting the two comparisons gives -1, 0 or 1. The values are signed, so -1 sorts before 0.
int order_of(std::int16_t a, std::int16_t b) { return (a > b) - (a < b); }

void report(const reference_table* t, const domain_registry* domains, unsigned a, unsigned b)
{
    char text[2][64];
    const unsigned rows[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        const unsigned r = rows[i];
        format_address(text[i], sizeof text[i], t->zone[r], t->net[r], t->node[r],
                       find_domain_by_number(domains, static_cast<std::uint16_t>(t->domain[r]))->name);
    }
    say("Non-unique net/node:  %-27s  %s\n", text[0], text[1]);
}

int compare(const reference_table* t, const domain_registry* domains, unsigned a, unsigned b)
{
    // A probe past the end counts as greater and sends the search back down. With 5 rows the
    // probes can go 3, 5, 4; row 5 holds the candidate itself, which would otherwise match and be
    // dropped as a duplicate.
    if (a >= t->count) return 1;
    int r = order_of(t->net[a], t->net[b]);
    if (r != 0) return r;
    r = order_of(t->node[a], t->node[b]);
    if (r != 0) return r;
    r = order_of(t->zone[a], t->zone[b]);
    if (r == 0) r = order_of(t->domain[a], t->domain[b]);
    // Only an equal net/node under another zone or domain gets here. Warnings therefore depend on
    // which rows the search probes, and a full duplicate gives none.
    if (r != 0) report(t, domains, a, b);
    return r;
}

void store(reference_table* t, unsigned row, const address_state& a)
{
    t->domain[row] = a.domain;
    t->zone[row] = a.zone;
    t->net[row] = a.net;
    t->node[row] = a.node;
}

} // namespace

reference_table::reference_table(std::uint16_t rows)
    : domain(rows), zone(rows), net(rows), node(rows), capacity(rows)
{
}

bool reference_insert(reference_table* t, domain_registry* domains, const address_state& address,
                      std::uint16_t* file_unique_count)
{
    const unsigned n = t->count;
    // The candidate sits just past the counted rows so that compare can reach it by row number; a
    // duplicate is left there uncounted.
    store(t, n, address);
    if (n != 0) {
        unsigned step = 1;
        while (step * 2 <= n && step < 32768) step *= 2;
        unsigned probe = step - 1;
        int r = compare(t, domains, probe, n);
        for (;;) {
            step /= 2;
            if (step == 0 || r == 0) break;
            probe = (r > 0) ? probe - step : probe + step;
            r = compare(t, domains, probe, n);
        }
        if (r == 0) return true;
        // The last probe is next to the gap: below the candidate the gap follows it, otherwise the
        // probed row itself moves up.
        const unsigned position = (r < 0) ? probe + 1 : probe;
        for (std::vector<std::int16_t>* column : {&t->domain, &t->zone, &t->net, &t->node}) {
            std::memmove(column->data() + position + 1, column->data() + position,
                         (n - position) * sizeof(std::int16_t));
        }
        // The move has overwritten row n, so the candidate is written again from the address.
        store(t, position, address);
    }
    ++t->count;
    ++*file_unique_count;
    ++find_domain_by_number(domains, static_cast<std::uint16_t>(address.domain))->node_count;
    // The row that fills the table is already stored and counted when the call fails: a capacity
    // of 4 fails on the fourth unique address.
    if (n != 0 && t->count >= t->capacity) {
        say("\nMaximum nodes (%u) exceeded.\n", static_cast<unsigned>(t->capacity));
        return fail_with("Try using more memory.\n");
    }
    return true;
}
