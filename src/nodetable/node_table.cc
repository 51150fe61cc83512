// Node table: the capacity, insertion with its counters, and the warnings
// of the power-of-two search, followed by rank over the block store.
#include "nodetable/node_table.h"

#include "platform/console.h"
#include "platform/table_memory.h"

#include <algorithm>
#include <cstring>

namespace {

// Net and node alone.
std::uint32_t pair_of(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }

// The rank of the first row whose net and node are not below `pair`.
unsigned first_rank_of_pair(node_table* table, std::uint64_t pair)
{
    if (pair > 0xFFFFFFFFu) return table->count;
    return rank_of_place(&table->rows, find_place(&table->rows, pair << 32));
}

// Appends `value` in decimal, as "%d" writes it, at `at`; the end.
char* put_decimal(char* at, int value)
{
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    if (value < 0) *at++ = '-';
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) *at++ = digits[--count];
    return at;
}

// A row as format_address (talvern/shared.h) writes it ("%d:%d/%d@%s", cut
// to fit `size`): the warnings of a list with many repeats print thousands
// of these, so they are put together by hand rather than through the
// printf machinery; the warning tests hold the two to the same text.
// Returns the length.
std::size_t format_row(const domain_registry* domains, const node_row& row, char* text, std::size_t size)
{
    const domain_record* record = find_domain_by_number(domains, static_cast<std::uint16_t>(row.domain));
    const char* name = record != nullptr ? record->name : "";
    char whole[40];
    char* at = put_decimal(whole, row.zone);
    *at++ = ':';
    at = put_decimal(at, row.net);
    *at++ = '/';
    at = put_decimal(at, row.node);
    *at++ = '@';
    std::size_t length = static_cast<std::size_t>(at - whole);
    const std::size_t name_length = std::strlen(name);
    const std::size_t kept = std::min(length, size - 1);
    std::memcpy(text, whole, kept);
    const std::size_t name_kept = std::min(name_length, size - 1 - kept);
    std::memcpy(text + kept, name, name_kept);
    text[kept + name_kept] = '\0';
    return kept + name_kept;
}

// Follows the power-of-two search probe by probe for a new row:
//
//   step = the largest power of two not above count, at most 32768
//   probe = step - 1, r = the new row against row probe
//   while (step /= 2) != 0 and r != 0:
//       probe += r < 0 ? step : -step, r = the new row against row probe
//
// where a probe at or past count sorts after the new row. Only the rows
// with its net and node are read, and each that differs in zone or domain
// warns; a probe below them sorts before the new row, one above them after
// it. False when the search meets the row itself, stored already.
bool follow_search(node_table* table, const domain_registry* domains, std::uint64_t key)
{
    const unsigned n = table->count;
    const std::uint64_t pair = pair_of(key);
    const unsigned same_from = first_rank_of_pair(table, pair);
    const unsigned same_to = first_rank_of_pair(table, pair + 1);
    const node_row added = row_of_key(key);
    auto outcome = [&](unsigned probe) {
        if (probe >= n) return 1;
        if (probe < same_from) return -1;
        if (probe >= same_to) return 1;
        return compare_entries(domains, row_of_key(key_at_rank(&table->rows, probe)), added);
    };
    unsigned step = 1;
    while (step * 2 <= n && step < 32768) step *= 2;
    unsigned probe = step - 1;
    int r = outcome(probe);
    for (;;) {
        step /= 2;
        if (step == 0 || r == 0) break;
        probe = (r > 0) ? probe - step : probe + step;
        r = outcome(probe);
    }
    return r != 0;
}

// Counts a new row for its list and its domain, and tests the capacity.
inline bool count_new_row(node_table* table, domain_registry* domains, std::int16_t domain,
                          std::uint16_t* file_unique_count)
{
    const unsigned before = table->count;
    count_new_rows(table, domains, domain, 1, file_unique_count);
    if (before != 0 && table->count >= table->capacity) {
        complain("\nMaximum nodes (%u) exceeded.\n", static_cast<unsigned>(table->capacity));
        return fail_with("Try using more memory.\n");
    }
    return true;
}

} // namespace

bool size_node_table(node_table* table, std::uint16_t wanted)
{
    release_node_table(table);
    unsigned trying = wanted;
    if (trying != largest_table_capacity) trying &= ~1u;
    while (trying >= 2) {
        if (void* storage = obtain_table_memory(block_store_bytes(trying))) {
            table->storage = storage;
            table->capacity = static_cast<std::uint16_t>(trying);
            lay_out_block_store(&table->rows, storage, trying);
            return true;
        }
        // the next try: the even number below, then halves
        trying = (trying == largest_table_capacity) ? trying - 1 : (trying / 2) & ~1u;
    }
    return false;
}

void release_node_table(node_table* table)
{
    release_table_memory(table->storage);
    *table = node_table{};
}

int compare_entries(const domain_registry* domains, const node_row& a, const node_row& b)
{
    const int r = compare_row_order(a, b);
    if (r != 0 && a.net == b.net && a.node == b.node) report_non_unique(domains, a, b);
    return r;
}

void report_non_unique(const domain_registry* domains, const node_row& a, const node_row& b)
{
    // "Non-unique net/node:  %-27s  %s\n" with the two rows' texts
    static constexpr char head[] = "Non-unique net/node:  ";
    char line[sizeof head - 1 + 64 + 2 + 64 + 2];
    std::memcpy(line, head, sizeof head - 1);
    char* at = line + sizeof head - 1;
    const std::size_t first = format_row(domains, a, at, 64);
    if (first < 27) std::memset(at + first, ' ', 27 - first);
    at += std::max<std::size_t>(first, 27);
    *at++ = ' ';
    *at++ = ' ';
    at += format_row(domains, b, at, 64);
    *at++ = '\n';
    *at = '\0';
    say("%s", line);
}

bool insert_node_by_search(node_table* table, domain_registry* domains, const address_state& address,
                           std::uint16_t* file_unique_count)
{
    block_store* rows = &table->rows;
    const std::uint64_t key = key_of_row(address);
    const std::uint32_t pair = pair_of(key);

    // the rows with the same net and node stand together around the new
    // row's place; where none stands beside it, the search can meet no row
    // that warns, and a repeat is dropped without a word
    if (key_goes_near(rows, key)) {
        // between two rows of other nets and nodes, so not stored yet
        store_key_near(rows, key);
        return count_new_row(table, domains, address.domain, file_unique_count);
    }
    if (table->count == 0) {
        // the first row is in place at once
        store_key(rows, block_place{0, 0}, key);
        return count_new_row(table, domains, address.domain, file_unique_count);
    }

    const key_surroundings located = locate_key(rows, key);
    const bool stored = located.has_at && located.at == key;
    // the row after the new one: the one at its place, or past it where
    // the new row is that one
    const bool has_after = stored ? located.has_after : located.has_at;
    const std::uint64_t after = stored ? located.after : located.at;
    const bool beside = (located.has_before && pair_of(located.before) == pair) ||
                        (has_after && pair_of(after) == pair);
    if (beside) {
        if (!follow_search(table, domains, key)) return true;  // stored already
    } else if (stored) {
        return true;
    }
    store_located_key(rows, located, key);
    return count_new_row(table, domains, address.domain, file_unique_count);
}
