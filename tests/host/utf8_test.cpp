#include <gtest/gtest.h>
TEST(Utf8, Placeholder) {}
