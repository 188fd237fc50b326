#include <gtest/gtest.h>
#include "m68k.h"
#include "test_memory.h"
TEST(kit, placeholder) { interp_init(); EXPECT_EQ(interp_table_cycles(0x4AFC), 4u); }
