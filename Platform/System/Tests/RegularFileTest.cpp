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
