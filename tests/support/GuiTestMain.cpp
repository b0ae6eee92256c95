// The entry of GoogleTest executables that need a QApplication: the window's.
#include "WindowApplication.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases, as ctest's discovery does, runs none and so needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    WindowApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
