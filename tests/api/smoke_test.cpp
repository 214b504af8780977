/*
 * Opens one job through OutputOpen and closes it with OutputClose.
 */
#include <gtest/gtest.h>
#include "inkband/output.h"
TEST(Smoke, Opens) { uint64_t job = 0; EXPECT_EQ(OutputOpen(&job), ResultOpened); OutputClose(&job); }
