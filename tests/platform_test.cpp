// The platform layer's decimal symbol, from the numeric locale that the
// environment names; ctest runs this once per locale, with the symbol expected.
#include "HostSystemServices.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(HostSystemServices, DecimalSymbolFollowsTheUsersNumericLocale)
{
    const char *expected = std::getenv("EXPECTED_DECIMAL_SYMBOL");
    ASSERT_NE(expected, nullptr) << "run through ctest, which sets the locale and the symbol";
    EXPECT_EQ(HostSystemServices().decimalSymbol(), expected);
}
