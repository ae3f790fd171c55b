#include "platform/files/regularfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::files::Refusal;

const std::int64_t kBound = 64;

class RegularFileTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/regularfile-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string dir;
};

struct Kind
{
    const char* name;
    // Makes the entry in the folder and gives its path.
    std::function<std::string(RegularFileTest&, const std::string& dir)> make;
    Refusal refusal;
    const char* reason;
};

// Every kind of entry a reader of the data may meet in place of its file. The reader would
// block for ever on the FIFO and read without end from the device.
TEST_F(RegularFileTest, ReadsOnlyARegularFileWithinItsBound)
{
    const Kind kinds[] = {
        {"regular", [](RegularFileTest& t, const std::string&) { return t.write("a", "text"); }, Refusal::None, ""},
        {"at the bound", [](RegularFileTest& t, const std::string&) { return t.write("a", std::string(kBound, 'x')); },
         Refusal::None, ""},
        {"link to a regular file",
         [](RegularFileTest& t, const std::string& dir) {
             const std::string target = t.write("target", "text");
             EXPECT_EQ(::symlink(target.c_str(), (dir + "/link").c_str()), 0);
             return dir + "/link";
         },
         Refusal::None, ""},
        {"over the bound", [](RegularFileTest& t, const std::string&) { return t.write("a", std::string(kBound + 1, 'x')); },
         Refusal::TooLarge, "larger than 64 bytes"},
        {"FIFO",
         [](RegularFileTest&, const std::string& dir) {
             EXPECT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
             return dir + "/fifo";
         },
         Refusal::NotRegular, "not a regular file"},
        {"link to /dev/zero",
         [](RegularFileTest&, const std::string& dir) {
             EXPECT_EQ(::symlink("/dev/zero", (dir + "/zero").c_str()), 0);
             return dir + "/zero";
         },
         Refusal::NotRegular, "not a regular file"},
        {"directory",
         [](RegularFileTest&, const std::string& dir) {
             EXPECT_EQ(::mkdir((dir + "/sub").c_str(), 0700), 0);
             return dir + "/sub";
         },
         Refusal::NotRegular, "not a regular file"},
        {"missing", [](RegularFileTest&, const std::string& dir) { return dir + "/none"; }, Refusal::Missing,
         "No such file or directory"},
        {"dangling link",
         [](RegularFileTest&, const std::string& dir) {
             EXPECT_EQ(::symlink((dir + "/none").c_str(), (dir + "/dangling").c_str()), 0);
             return dir + "/dangling";
         },
         Refusal::Missing, "No such file or directory"},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        TearDown();
        SetUp();
        const std::string path = kind.make(*this, dir);
        std::string bytes = "stale";
        Refusal refusal = Refusal::ReadFailed;
        std::string reason = "stale";
        const bool read = platform::files::readRegularFile(path, kBound, bytes, refusal, reason);
        EXPECT_EQ(read, kind.refusal == Refusal::None);
        EXPECT_EQ(refusal, kind.refusal);
        EXPECT_EQ(reason, kind.reason);
        if (read) {
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(bytes, std::string(std::istreambuf_iterator<char>(in), {}));
        } else {
            EXPECT_TRUE(bytes.empty());
        }
    }
}

}  // namespace

namespace {

struct Growth
{
    const char* name;
    std::string path;          // "" for a file of the test's own, made with `before` bytes
    std::size_t before;        // bytes in the file when it is opened
    std::size_t appended;      // bytes written to it between the open and the read
    std::int64_t bound;
    Refusal refusal;
};

}  // namespace

// The size the file system reports at the open is no bound: the file may grow after it, and
// /proc's files report 0 with content behind. What is read is bounded by the reader's bound.
TEST_F(RegularFileTest, TheBoundHoldsForWhatIsReadNotForTheReportedSize)
{
    struct stat info;
    ASSERT_EQ(::stat("/proc/version", &info), 0);
    ASSERT_EQ(info.st_size, 0);  // the case this table is about
    const Growth rows[] = {
        {"grows past the bound after the open", "", 10, kBound, kBound, Refusal::TooLarge},
        {"grows to the bound after the open", "", 10, kBound - 10, kBound, Refusal::None},
        {"grows within the bound after the open", "", 10, 20, kBound, Refusal::None},
        {"grows from empty past the bound", "", 0, 1000, kBound, Refusal::TooLarge},
        {"a /proc file of size 0 within the bound", "/proc/version", 0, 0, 64 * 1024, Refusal::None},
        {"a /proc file of size 0 past the bound", "/proc/version", 0, 0, 16, Refusal::TooLarge},
    };
    for (const Growth& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        const std::string path = row.path.empty() ? write("grows", std::string(row.before, 'a')) : row.path;
        platform::files::RegularFile file;
        ASSERT_TRUE(file.open(path, row.bound));
        EXPECT_EQ(file.size(), std::int64_t(row.before));
        if (row.appended > 0)
            std::ofstream(path, std::ios::binary | std::ios::app) << std::string(row.appended, 'b');
        std::string bytes = "stale";
        const bool read = file.readAll(bytes);
        EXPECT_EQ(read, row.refusal == Refusal::None);
        EXPECT_EQ(file.refusal(), row.refusal);
        if (read) {
            std::ifstream in(path, std::ios::binary);
            const std::string whole(std::istreambuf_iterator<char>(in), {});
            EXPECT_FALSE(whole.empty());
            EXPECT_EQ(bytes, whole);
        } else {
            EXPECT_EQ(file.reason(), "larger than " + std::to_string(row.bound) + " bytes");
            EXPECT_TRUE(bytes.empty());
        }

        // The one-call reader, on the file as it is now, gives the same.
        std::string again = "stale";
        Refusal refusal = Refusal::ReadFailed;
        std::string reason;
        EXPECT_EQ(platform::files::readRegularFile(path, row.bound, again, refusal, reason), read);
        EXPECT_EQ(refusal, row.refusal);
        EXPECT_EQ(again, read ? bytes : std::string());
    }
}
