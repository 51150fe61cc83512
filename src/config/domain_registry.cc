// Domain registry: records allocated one by one, reached through an array
// of pointers so that a number finds its record at once, and through an
// open-addressing hash so that a name does too.
#include "config/domain_registry.h"

#include "platform/console.h"

#include <cstdlib>
#include <cstring>

namespace {

std::size_t hash_of(const char* name)
{
    std::size_t hash = 2166136261u;
    for (; *name != '\0'; ++name) hash = (hash ^ static_cast<unsigned char>(*name)) * 16777619u;
    return hash;
}

// The slot that holds `name`, or the free slot where it would go.
std::uint16_t* slot_for(const domain_registry* registry, const char* name)
{
    const std::size_t mask = registry->slot_count - 1;
    for (std::size_t at = hash_of(name) & mask;; at = (at + 1) & mask) {
        std::uint16_t* slot = &registry->slots[at];
        if (*slot == 0 || std::strcmp(registry->records[*slot - 1]->name, name) == 0) return slot;
    }
}

// Doubles the hash once it is half full; false when no memory is left.
bool make_room_in_slots(domain_registry* registry)
{
    if (2 * (static_cast<std::size_t>(registry->count) + 1) <= registry->slot_count) return true;
    const std::size_t slot_count = registry->slot_count == 0 ? 32 : registry->slot_count * 2;
    auto* slots = static_cast<std::uint16_t*>(std::calloc(slot_count, sizeof(std::uint16_t)));
    if (slots == nullptr) return false;
    std::free(registry->slots);
    registry->slots = slots;
    registry->slot_count = slot_count;
    for (std::uint16_t i = 0; i < registry->count; ++i) {
        *slot_for(registry, registry->records[i]->name) = static_cast<std::uint16_t>(i + 1);
    }
    return true;
}

} // namespace

domain_record* find_or_add_domain(domain_registry* registry, const char* name)
{
    if (registry->slot_count != 0) {
        if (const std::uint16_t number = *slot_for(registry, name)) return registry->records[number - 1];
    }
    if (registry->count == most_domains) {
        // a further number would not fit the index file's 16-bit domain count
        fail_with("\nToo many domains.\n");
        return nullptr;
    }
    if (!make_room_in_slots(registry)) {
        fail_with("\nOut of memory.\n");
        return nullptr;
    }
    if (registry->count == registry->room) {
        const std::size_t room = registry->room == 0 ? 16 : registry->room * 2;
        void* grown = std::realloc(registry->records, room * sizeof(domain_record*));
        if (grown == nullptr) {
            fail_with("\nOut of memory.\n");
            return nullptr;
        }
        registry->records = static_cast<domain_record**>(grown);
        registry->room = room;
    }
    auto* record = static_cast<domain_record*>(std::malloc(sizeof(domain_record)));
    if (record == nullptr) {
        fail_with("\nOut of memory.\n");
        return nullptr;
    }
    record->number = static_cast<std::uint16_t>(registry->count + 1);
    record->node_count = 0;
    std::strncpy(record->name, name, domain_name_size - 1);
    record->name[domain_name_size - 1] = '\0';
    registry->records[registry->count++] = record;
    *slot_for(registry, record->name) = record->number;
    return record;
}

domain_record* find_domain_by_number(const domain_registry* registry, std::uint16_t number)
{
    if (number == 0 || number > registry->count) return nullptr;
    return registry->records[number - 1];
}

void release_domains(domain_registry* registry)
{
    for (std::uint16_t i = 0; i < registry->count; ++i) std::free(registry->records[i]);
    std::free(registry->records);
    std::free(registry->slots);
    *registry = domain_registry{};
}
