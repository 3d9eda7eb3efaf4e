#include <gtest/gtest.h>
TEST(Assets, Placeholder) {}
