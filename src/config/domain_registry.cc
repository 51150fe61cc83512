// Domain registry: records allocated one by one, reached through an array
// of pointers so that a number finds its record at once.
#include "config/domain_registry.h"

#include "platform/console.h"

#include <cstdlib>
#include <cstring>

domain_record* find_or_add_domain(domain_registry* registry, const char* name)
{
    for (std::uint16_t i = 0; i < registry->count; ++i) {
        if (std::strcmp(registry->records[i]->name, name) == 0) return registry->records[i];
    }
    if (registry->count == most_domains) {
        // a further number would not fit the index file's 16-bit domain count
        fail_with("\nToo many domains.\n");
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
    registry->records = nullptr;
    registry->count = 0;
    registry->room = 0;
}
