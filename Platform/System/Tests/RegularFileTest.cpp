#include <System/PrivateProfile.h>
#include <System/RegularFile.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace kbe::System {
namespace {

class RegularFile : public ::testing::Test
{
protected:
    RegularFile()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kbe-system-XXXXXX").string();
        EXPECT_TRUE(::mkdtemp(pattern.data()));
        m_folder = pattern;
    }
    ~RegularFile() override { std::filesystem::remove_all(m_folder); }

    std::filesystem::path Write(const char* name, const std::string& bytes) const
    {
        std::ofstream(m_folder / name, std::ios::binary) << bytes;
        return m_folder / name;
    }

    std::filesystem::path m_folder;
};

TEST_F(RegularFile, ReadsUpToTheLimitAndNoFurther)
{
    const auto path = Write("ten", "0123456789");
    EXPECT_EQ(ReadRegularFile(path, 10), "0123456789");
    EXPECT_EQ(ReadRegularFile(path, 9), std::nullopt);
    EXPECT_EQ(ReadRegularFile(Write("empty", ""), 0), "");

    // Part read, the rest follows.
    CRegularFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_EQ(file.Size(), 10u);
    char head[3];
    EXPECT_EQ(file.Read(head, 3), 3u);
    // Reads at an offset leave the position alone, and stop at the end.
    char middle[4] = {};
    EXPECT_EQ(file.ReadAt(6, middle, 4), 4u);
    EXPECT_EQ(std::string(middle, 4), "6789");
    EXPECT_EQ(file.ReadAt(8, middle, 4), 2u);
    EXPECT_EQ(file.ReadAt(20, middle, 4), 0u);
    std::vector<std::uint8_t> rest;
    ASSERT_TRUE(file.ReadAll(rest, 7));
    EXPECT_EQ(std::string(rest.begin(), rest.end()), "3456789");

    // Generated files report no size and are read to their end all the same.
    const std::optional<std::string> status = ReadRegularFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("Name:"), std::string::npos);
}

TEST_F(RegularFile, AFileThatChangesAfterTheOpenIsReadAtOffsetsAsItWasOrShorter)
{
    const auto path = Write("changing", "0123456789");
    CRegularFile file;
    ASSERT_TRUE(file.Open(path));
    const auto readAt = [&file](std::uint64_t offset, std::size_t count) {
        std::string bytes(count, '\0');
        const std::optional<std::size_t> read = file.ReadAt(offset, bytes.data(), count);
        return read ? bytes.substr(0, *read) : std::string("(error)");
    };
    // Bytes written past the end after the open are not read.
    std::ofstream(path, std::ios::binary | std::ios::app) << "abcdef";
    EXPECT_EQ(readAt(6, 10), "6789");
    EXPECT_EQ(readAt(10, 4), "");
    EXPECT_EQ(file.Size(), 10u);
    // A file cut short reads to its new end and no further.
    std::filesystem::resize_file(path, 4);
    EXPECT_EQ(readAt(2, 6), "23");
    EXPECT_EQ(readAt(6, 4), "");
    // A file replaced under its name is still the file that was opened.
    std::filesystem::rename(Write("replacement", "ABCDEFGHIJ"), path);
    EXPECT_EQ(readAt(0, 10), "0123");
}

TEST_F(RegularFile, NothingButRegularFilesOpens)
{
    const auto fifo = m_folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", m_folder / "zero");
    std::filesystem::create_symlink(Write("target", "linked"), m_folder / "link");
    CRegularFile file;
    for (const auto& path : {fifo, m_folder / "zero", m_folder, m_folder / "missing"}) {
        EXPECT_FALSE(file.Open(path)) << path;
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(ReadRegularFile(path, 1 << 20), std::nullopt) << path;
        EXPECT_FALSE(CPrivateProfile::Load(path)) << path;
    }
    EXPECT_EQ(ReadRegularFile(m_folder / "link", 100), "linked");
    EXPECT_EQ(ReadRegularFile("/proc/self/mem", 100), std::nullopt) << "a read error";
}

} // namespace
} // namespace kbe::System
