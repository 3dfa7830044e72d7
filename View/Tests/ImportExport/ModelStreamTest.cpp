/*
 * Checks the byte stream the model readers use, over memory and over a file. Get and Peek give one
 * character at a time and fold CR LF to LF in text mode, while Read, StartsWith and Remaining work
 * on the stored bytes in either mode. The end shows only after a read has met it, and HasFailed
 * tells a failed read from a plain end.
 */
#include "Support/TempDir.h"

#include <Brannick/GModelStream.h>

#include <gtest/gtest.h>

#include <string>

namespace kbe {
namespace {

using test::CTempDir;

std::string ReadAllWithGet(CModelStream& stream)
{
    std::string out;
    // The character stays an int until it is compared, so that the byte 0xFF is not taken for END.
    for (int c = stream.Get(); c != CModelStream::END; c = stream.Get())
        out += char(c);
    return out;
}

TEST(ModelStream, FoldsCarriageReturnLineFeedInTextModeOnly)
{
    // Only a CR directly before an LF goes: "\r\r\n" becomes "\r\n", and a lone CR stays. The
    // strings with a zero byte need an explicit length, or they would end there.
    const struct
    {
        std::string bytes;
        CModelStream::EnMode mode;
        std::string expected;
    } cases[] = {
        {"a\r\nb\rc\n\r\r\n", CModelStream::MODE_TEXT, "a\nb\rc\n\r\n"},
        {"a\r\nb\rc\n\r\r\n", CModelStream::MODE_BINARY, "a\r\nb\rc\n\r\r\n"},
        {"\r", CModelStream::MODE_TEXT, "\r"},
        {std::string("\0\xFF\r\n", 4), CModelStream::MODE_TEXT, std::string("\0\xFF\n", 3)},
        {"", CModelStream::MODE_TEXT, ""},
    };
    for (const auto& c : cases) {
        CModelStream stream(c.bytes, c.mode);
        EXPECT_EQ(ReadAllWithGet(stream), c.expected);
        EXPECT_TRUE(stream.IsEnd());
        EXPECT_FALSE(stream.HasFailed());
    }
}

TEST(ModelStream, PeeksWhatGetAnswersNext)
{
    CModelStream stream("x\r\ny");
    EXPECT_FALSE(stream.IsEnd());
    EXPECT_EQ(stream.Peek(), 'x');
    EXPECT_EQ(stream.Get(), 'x');
    // Peek has to look past the CR to answer the LF that Get gives next.
    EXPECT_EQ(stream.Peek(), '\n');
    EXPECT_EQ(stream.Get(), '\n');
    EXPECT_EQ(stream.Get(), 'y');
    EXPECT_FALSE(stream.IsEnd()) << "the end shows only once it is met";
    EXPECT_EQ(stream.Peek(), CModelStream::END);
    EXPECT_TRUE(stream.IsEnd());
}

TEST(ModelStream, ReadsStoredBytesAndTellsWhatIsLeft)
{
    // Ten bytes: four of header, the CR LF pair and four of text. The read of 4 leaves 6, so the
    // read of 8 comes up short and meets the end.
    const std::string bytes("\xFF\xFF\x0F\x00\r\nrest", 10);
    CModelStream stream(bytes, CModelStream::MODE_TEXT);
    EXPECT_TRUE(stream.StartsWith(std::string("\xFF\xFF\x0F\x00", 4)));
    EXPECT_FALSE(stream.StartsWith("\xFF\xFE"));
    EXPECT_EQ(stream.Remaining(), 10u);
    char read[8] = {};
    EXPECT_EQ(stream.Read(read, 4), 4u);
    EXPECT_EQ(std::string(read, 4), bytes.substr(0, 4));
    EXPECT_EQ(stream.Remaining(), 6u);
    EXPECT_EQ(stream.Read(read, 8), 6u) << "raw bytes, the pair not folded";
    EXPECT_EQ(std::string(read, 6), "\r\nrest");
    EXPECT_TRUE(stream.IsEnd());
    EXPECT_EQ(stream.Remaining(), 0u);
}

// A file goes through the stream's buffer in pieces: a pair split between two pieces folds
// as one, and a large raw read runs past the buffer.
TEST(ModelStream, ReadsAFileAsItsMemoryInEveryMode)
{
    CTempDir folder;
    // 65535 letters put the CR at offset 65535 and its LF at 65536, on either side of a 64 KiB
    // boundary.
    std::string bytes(64 * 1024 - 1, 'a');
    bytes += "\r\n";
    // Mixes lone CRs, lone LFs and pairs: i = 14 gives a CR and i = 15 an LF, which fold together
    // in text mode.
    for (int i = 0; i < 100000; ++i)
        bytes += char(i % 7 == 0 ? '\r' : i % 5 == 0 ? '\n' : 'a' + i % 26);
    const auto path = folder.WriteFile("model.obj", bytes);
    for (const auto mode : {CModelStream::MODE_TEXT, CModelStream::MODE_BINARY}) {
        const auto file = CModelStream::OpenFile(path, mode);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->Remaining(), bytes.size());
        CModelStream memory(bytes, mode);
        // The stream over memory, tested above, serves as the measure for the one over the file.
        EXPECT_EQ(ReadAllWithGet(*file), ReadAllWithGet(memory));
        EXPECT_FALSE(file->HasFailed());
    }
    const auto file = CModelStream::OpenFile(path, CModelStream::MODE_BINARY);
    // Moves one byte in, so the large read must start at the current position and include what is
    // already buffered. It asks for one byte more than is left, which brings the stream to its
    // end.
    ASSERT_EQ(file->Get(), 'a');
    ASSERT_TRUE(file->StartsWith("aaa"));
    std::string raw(bytes.size(), '\0');
    EXPECT_EQ(file->Read(raw.data(), raw.size()), bytes.size() - 1);
    EXPECT_EQ(raw.substr(0, bytes.size() - 1), bytes.substr(1));
    EXPECT_TRUE(file->IsEnd());
}

TEST(ModelStream, RefusesWhatIsNoRegularFileWithoutWaiting)
{
    CTempDir folder;
    for (const auto& path : folder.UnreadableFiles(".obj")) {
        const auto stream = CModelStream::OpenFile(path);
        // Either answer will do: no stream at all, or one that ends at once and says that it
        // failed.
        if (stream) {
            // The file whose read fails: its stream ends at once, as failed.
            EXPECT_EQ(stream->Get(), CModelStream::END) << path;
            EXPECT_TRUE(stream->HasFailed()) << path;
        }
    }
}

} // namespace
} // namespace kbe
