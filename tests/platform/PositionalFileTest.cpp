// The positional file: interrupted and partial transfers are carried through, failures come back
// as the system's errno with the count of bytes moved before them, and the descriptor closes once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/UPositionalFile.h"
#include "support/UFaultyFileIo.h"
#include "support/UTestSupport.h"

using namespace dalvera;
using namespace dalvera::test;

namespace {

TPositionalFile OpenRw(const std::string& path) {
    TUniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    EXPECT_TRUE(fd.Valid()) << path;
    return TPositionalFile(std::move(fd));
}

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

}  // namespace

TEST(PositionalFile, CarriesInterruptedAndPartialTransfersThrough) {
    struct TCase {
        const char* name;
        std::size_t chunk;
        bool interrupt;
    } cases[] = {{"one byte per call", 1, false}, {"interrupted", 0, true}, {"both", 7, true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TTempDir dir;
        TPositionalFile file = OpenRw(dir.File("f"));
        const std::string data = Pattern(1000);
        TFaultyFileIo io;
        io.LimitTransfer(c.chunk);
        io.Interrupt(c.interrupt);
        TScopedFileIo scope(io);
        const TIoResult w = file.WriteAt(5, data.data(), data.size());
        EXPECT_EQ(w.done, data.size());
        EXPECT_EQ(w.error, 0);
        std::string back(data.size() + 50, '\0');
        const TIoResult r = file.ReadAt(5, back.data(), back.size());
        EXPECT_EQ(r.error, 0);
        ASSERT_EQ(r.done, data.size()) << "a read past the end stops there";
        EXPECT_EQ(back.substr(0, r.done), data);
        EXPECT_EQ(ReadFile(dir.File("f")), std::string(5, '\0') + data);
    }
}

TEST(PositionalFile, ReportsTheFailedCallWithTheBytesWrittenBeforeIt) {
    TTempDir dir;
    TPositionalFile file = OpenRw(dir.File("f"));
    const std::string data = Pattern(100);
    TFaultyFileIo io;
    io.LimitTransfer(30);
    io.FailWrite(3, ENOSPC);
    io.FailSync(2, EIO);
    TScopedFileIo scope(io);
    const TIoResult w = file.WriteAt(0, data.data(), data.size());
    EXPECT_EQ(w.done, 60u);
    EXPECT_EQ(w.error, ENOSPC);
    EXPECT_EQ(ReadFile(dir.File("f")), data.substr(0, 60));
    EXPECT_EQ(file.Sync(), 0);
    EXPECT_EQ(file.DataSync(), EIO);
    EXPECT_EQ(file.Sync(), 0) << "only the chosen flush fails";

    std::uint64_t size = 0;
    EXPECT_EQ(file.Truncate(10), 0);
    EXPECT_EQ(file.Size(size), 0);
    EXPECT_EQ(size, 10u);
}

TEST(PositionalFile, TheDescriptorClosesOnceWithItsLastOwner) {
    TTempDir dir;
    TUniqueFd fd(::open(dir.File("f").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd.Valid());
    const int raw = fd.Release();
    {
        TPositionalFile first{TUniqueFd(raw)};
        TPositionalFile moved = std::move(first);
        first = TPositionalFile();  // the moved-from object has nothing left to close
        EXPECT_NE(::fcntl(raw, F_GETFD), -1);
        EXPECT_EQ(moved.WriteAt(0, "abc", 3).done, 3u);
    }
    errno = 0;
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}
