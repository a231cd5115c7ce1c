#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

// A wait for a lock that this process holds through another open of the file would never end: it
// fails at once. A lock of another process is still waited for.
TEST(FileLock, NeverWaitsForALockOfThisProcess) {
    dalvera::test::TTempDir dir;
    const std::string path = dir.File("t.dbf");
    TUniqueFd a(::open(path.c_str(), O_RDWR | O_CREAT, 0644));
    {
        TUniqueFd b(::open(path.c_str(), O_RDWR));
        TFileLock held(a.Get(), TLockKind::Shared, false, 0x7FFFFFFF00000000LL, 1);
        ASSERT_TRUE(held.Locked());
        // In a child, so that a wait that never ends ends the child, not the test run.
        EXPECT_EXIT(
            {
                ::alarm(10);
                TFileLock waiting(b.Get(), TLockKind::Exclusive, true);
                std::_Exit(!waiting.Locked() && waiting.Error() == EDEADLK ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        EXPECT_TRUE(TFileLock(b.Get(), TLockKind::Exclusive, true, 0, 100).Locked());  // no conflict: no refusal
    }

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TUniqueFd own(::open(path.c_str(), O_RDWR));
        TFileLock lock(own.Get(), TLockKind::Exclusive, false);
        const char byte = lock.Locked() ? 1 : 0;
        (void)!::write(ready[1], &byte, 1);
        ::usleep(300000);
        std::_Exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    TFileLock waited(a.Get(), TLockKind::Exclusive, true);
    EXPECT_TRUE(waited.Locked()) << waited.Error();
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}
