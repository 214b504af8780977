// The output file: complete or absent for a plain file; written in place
// for what is not one (a pipe, a link), which a rename would replace.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inkprint/core/errors.h"
#include "inkprint/job/atomic_file.h"
#include "support/temp_dir.h"

namespace {

const std::vector<uint8_t> kBytes = {0x1B, 0x40, 0x80, 0x00, 0xFF};

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsKind(const std::string &path, mode_t kind) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

TEST(AtomicFile, APlainFileAppearsOnlyWhenCommitted) {
    TempDir dir;
    const std::string out = dir.File("out.prn");
    dir.Write("out.prn", std::string("old"));
    {
        inkprint::AtomicFile file(out);
        file.Write(kBytes.data(), kBytes.size());
        EXPECT_EQ(ReadAll(out), "old");  // the old file until the commit
        EXPECT_FALSE(file.tempPath().empty());
    }  // given up: the old file stays, the temporary one is gone
    EXPECT_EQ(ReadAll(out), "old");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out.prn"});
    inkprint::AtomicFile file(out);
    file.Write(kBytes.data(), kBytes.size());
    file.Commit();
    EXPECT_EQ(ReadAll(out), std::string(kBytes.begin(), kBytes.end()));
    EXPECT_EQ(dir.List(), std::vector<std::string>{"out.prn"});
}

TEST(AtomicFile, APipeOrALinkIsWrittenInPlaceAndStaysWhatItWas) {
    TempDir dir;
    // A link to a file: the link stays a link, the file it names gets the bytes.
    const std::string target = dir.Write("target.prn", std::string("old"));
    const std::string link = dir.File("link.prn");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    {
        inkprint::AtomicFile file(link);
        EXPECT_TRUE(file.tempPath().empty());
        file.Write(kBytes.data(), kBytes.size());
        file.Commit();
    }
    EXPECT_TRUE(IsKind(link, S_IFLNK));
    EXPECT_EQ(ReadAll(target), std::string(kBytes.begin(), kBytes.end()));

    // A pipe (as a device would be): read on the other side, still a pipe after.
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end opened first, without waiting, so that neither side
    // blocks (and a rename over the pipe shows as nothing received).
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        inkprint::AtomicFile file(fifo);
        file.Write(kBytes.data(), kBytes.size());
        file.Commit();
    }
    std::vector<char> received(64);
    const ssize_t got = ::read(reader, received.data(), received.size());
    ::close(reader);
    EXPECT_EQ(std::string(received.data(), std::size_t(std::max<ssize_t>(got, 0))),
              std::string(kBytes.begin(), kBytes.end()));
    EXPECT_TRUE(IsKind(fifo, S_IFIFO));
    std::vector<std::string> names = dir.List();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.prn", "pipe", "target.prn"}));
}

TEST(AtomicFile, AFinishedFileMovesIntoPlaceOrIntoWhatIsThere) {
    TempDir dir;
    const std::string bytes(kBytes.begin(), kBytes.end());
    // A plain name: renamed.
    inkprint::MoveIntoPlace(dir.Write("a.part", bytes), dir.File("a.png"));
    EXPECT_EQ(ReadAll(dir.File("a.png")), bytes);
    // A link: the link stays, the file it names gets the bytes, the
    // finished file is gone.
    const std::string target = dir.Write("target.png", std::string("old"));
    const std::string link = dir.File("link.png");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    inkprint::MoveIntoPlace(dir.Write("b.part", bytes), link);
    EXPECT_TRUE(IsKind(link, S_IFLNK));
    EXPECT_EQ(ReadAll(target), bytes);
    std::vector<std::string> names = dir.List();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "link.png", "target.png"}));
    // Nowhere to go: an error naming the place, the finished file kept.
    EXPECT_THROW(inkprint::MoveIntoPlace(dir.Write("c.part", bytes), dir.File("no/such.png")),
                 inkprint::InputError);
    EXPECT_EQ(ReadAll(dir.File("c.part")), bytes);
}

TEST(AtomicFile, AFailingDeviceOrADirectoryIsAnError) {
    TempDir dir;
    // A device that fails every write, reached through a link (a writer that
    // renamed would replace the link, never the device itself).
    if (::access("/dev/full", W_OK) == 0) {
        const std::string link = dir.File("full");
        ASSERT_EQ(::symlink("/dev/full", link.c_str()), 0);
        inkprint::AtomicFile file(link);
        file.Write(kBytes.data(), kBytes.size());
        EXPECT_THROW(file.Commit(), inkprint::InputError);
        EXPECT_TRUE(IsKind(link, S_IFLNK));
        ::unlink(link.c_str());
    }
    EXPECT_THROW(inkprint::AtomicFile{dir.File("")}, inkprint::InputError);
    EXPECT_TRUE(dir.List().empty());
}

}  // namespace
