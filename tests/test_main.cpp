// Test entry point shared by every test program.
#include <gtest/gtest.h>
#include <clocale>

int main(int argc, char** argv)
{
    // Tests start in the "C" locale like the program's core; locale tests switch explicitly.
    std::setlocale(LC_ALL, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
