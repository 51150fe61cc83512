// Domain registry: numbering, sharing a record, look-up by number.
#include "config/domain_registry.h"

#include "test_support.h"

#include <gtest/gtest.h>

// Checks that a registry numbers names from 1 in the order they are added, gives a repeated name
// its existing record, and turns new names away once full. Each test fills its own registry and
// releases it at the end.
TEST(DomainRegistry, NumbersDomainsInOrderAndSharesRepeatedNames)
{
    domain_registry registry;
    EXPECT_EQ(registry.count, 0);
    EXPECT_EQ(find_domain_by_number(&registry, 1), nullptr);

    domain_record* fidonet = find_or_add_domain(&registry, "fidonet");
    domain_record* othernet = find_or_add_domain(&registry, "othernet");
    // An empty name is a domain like any other and takes the next number.
    domain_record* empty = find_or_add_domain(&registry, "");
    ASSERT_NE(fidonet, nullptr);
    ASSERT_NE(othernet, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(fidonet->number, 1);
    EXPECT_EQ(othernet->number, 2);
    EXPECT_EQ(empty->number, 3);
    EXPECT_EQ(fidonet->node_count, 0);

    // The changed count shows that later look-ups return this same record, not a fresh copy.
    fidonet->node_count = 7;
    EXPECT_EQ(find_or_add_domain(&registry, "fidonet"), fidonet);
    EXPECT_EQ(find_or_add_domain(&registry, "fidonet")->node_count, 7);
    EXPECT_NE(find_or_add_domain(&registry, "Fidonet"), fidonet) << "names match exactly, case included";
    EXPECT_EQ(registry.count, 4);

    EXPECT_EQ(find_domain_by_number(&registry, 2), othernet);
    EXPECT_EQ(find_domain_by_number(&registry, 0), nullptr);
    // Four names are stored, so 5 is the first number past the end, and number 4 sits at index 3.
    EXPECT_EQ(find_domain_by_number(&registry, 5), nullptr);
    EXPECT_STREQ(registry.records[3]->name, "Fidonet");

    release_domains(&registry);
    EXPECT_EQ(registry.count, 0);
    // A released registry can be filled again, and numbering restarts at 1.
    EXPECT_EQ(find_or_add_domain(&registry, "again")->number, 1);
    release_domains(&registry);
}

TEST(DomainRegistry, RefusesANumberThatTheIndexCannotCount)
{
    domain_registry registry;
    char name[16];
    for (unsigned i = 1; i <= most_domains; ++i) {
        std::snprintf(name, sizeof name, "d%u", i);
        ASSERT_NE(find_or_add_domain(&registry, name), nullptr);
    }
    // Set up only after the filling loop, so the text compared below comes from the refused call.
    caught_console console;
    EXPECT_EQ(find_or_add_domain(&registry, "onemore"), nullptr);
    EXPECT_EQ(console.text, "\nToo many domains.\n");
    EXPECT_NE(find_or_add_domain(&registry, "d65535"), nullptr) << "a known name is still found";
    EXPECT_EQ(registry.count, most_domains);
    release_domains(&registry);
}
