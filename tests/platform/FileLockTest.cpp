#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/UFileLock.h"
#include "platform/UFileUtil.h"
#include "support/UTestSupport.h"

using namespace dalvera;

// Locks belong to the open file, so two opens in one process already exclude each other.
TEST(FileLock, OpenFileDescriptionsExcludeEachOther) {
    dalvera::test::TTempDir dir;
    const std::string path = dir.File("t.dbf");
    TUniqueFd a(::open(path.c_str(), O_RDWR | O_CREAT, 0644));
    TUniqueFd b(::open(path.c_str(), O_RDWR));
    {
        TFileLock shared(a.Get(), TLockKind::Shared, false);
        ASSERT_TRUE(shared.Locked());
        EXPECT_TRUE(TFileLock(b.Get(), TLockKind::Shared, false).Locked());
        TFileLock exclusive(b.Get(), TLockKind::Exclusive, false);
        EXPECT_FALSE(exclusive.Locked());
        EXPECT_EQ(exclusive.Error(), EAGAIN);
    }
    // Released with its scope; a record range does not conflict with another range.
    TFileLock rangeA(a.Get(), TLockKind::Exclusive, false, 100, 10);
    EXPECT_TRUE(rangeA.Locked());
    EXPECT_TRUE(TFileLock(b.Get(), TLockKind::Exclusive, false, 110, 10).Locked());
    EXPECT_FALSE(TFileLock(b.Get(), TLockKind::Exclusive, false, 105, 1).Locked());
}
