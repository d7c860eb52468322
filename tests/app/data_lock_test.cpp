/*
 * Checks that a data folder has one lock holder at a time, and that a folder where no lock can be
 * made gives success with a null lock, so callers must look at the pointer as well as the result.
 */
#include "app/data_lock.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/swarm.hpp"

namespace skelvan::app {
namespace {

TEST(DataFolderLock, SecondHolderIsRefusedUntilTheFirstLetsGo) {
    test::TempDir dir;
    auto first = DataFolderLock::acquire(dir.path());
    ASSERT_TRUE(first.has_value());
    ASSERT_NE(*first, nullptr);

    auto second = DataFolderLock::acquire(dir.path());
    ASSERT_FALSE(second.has_value());
    EXPECT_NE(second.error().find("Another Skelvan is already running with the data folder"), std::string::npos);

    // Destroying the lock frees the folder.
    first->reset();
    auto third = DataFolderLock::acquire(dir.path());
    ASSERT_TRUE(third.has_value());
    EXPECT_NE(*third, nullptr);
}

TEST(DataFolderLock, FolderThatCannotHoldALockTakesNone) {
    test::TempDir dir;
    auto lock = DataFolderLock::acquire(dir.path() / "missing" / "deeper");
    ASSERT_TRUE(lock.has_value());
    EXPECT_EQ(*lock, nullptr);
}

}  // namespace
}  // namespace skelvan::app
