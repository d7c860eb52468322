#include "fileio/read_whole.hpp"

#include <string>

#include <gtest/gtest.h>

#include "models/test_temp_dir.hpp"

namespace skelvan::fileio {
namespace {

// Every byte arrives, across several 2 MiB pages and with NULs inside; a
// file with fewer bytes than the size that was checked, or none, is refused.
TEST(ReadWholeFile, ReadsEveryByteOrNothing) {
    testing::TempDir dir;
    std::string big(5 * 1024 * 1024 + 123, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) % 251);
    const auto path = dir / "big.torrent";
    testing::write_bytes(path, big);

    auto read = read_whole_file(path, big.size());
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->view() == big);

    const auto empty = dir / "empty.torrent";
    testing::write_bytes(empty, "");
    read = read_whole_file(empty, 0);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(read->view().empty());

    EXPECT_FALSE(read_whole_file(path, big.size() + 1).has_value());
    EXPECT_FALSE(read_whole_file(dir / "missing.torrent", 1).has_value());
}

}  // namespace
}  // namespace skelvan::fileio
