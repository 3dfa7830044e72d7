/*
 * Checks a container format that hides a payload by XOR with a key, together with the stream
 * buffer that reads from memory. A container is a tree of chunks, each a two-byte id and a
 * four-byte length that includes those six bytes: a root holding a settings group and a content
 * group. SetData scrambles, Write stores the chunks, and Read finds them and undoes the
 * scrambling, or keeps the bytes as a plain file if the structure does not hold. The helpers build
 * such files by hand so that the reader is tested apart from the writer. The default key is shared
 * by all resources, so a test that changes it puts it back.
 */
#include <Brannick/GCryptoResource.h>

#include <Orvell/CErrorException.h>

#include "Support/TempDir.h"
#include "Support/TestImages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <istream>
#include <random>
#include <string>
#include <vector>

namespace kbe {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A writer whose settings a test chooses; the library itself writes MODE_BLOCKS, no key, no name.
class CTestWriter : public CryptoResourceWriter
{
public:
    // Mode and key must be in place before SetData, which already scrambles with them; the
    // constructor is therefore the right moment to set them.
    CTestWriter(std::int32_t mode, Bytes key, std::string name)
    {
        m_mode = mode;
        m_key = std::move(key);
        m_name = std::move(name);
    }
};

// Takes the payload as it is, without SetData, so that a test can call Transform itself and look
// at its bare result.
class CTransformable : public CryptoResource
{
public:
    CTransformable(std::int32_t mode, Bytes key, Bytes payload)
    {
        m_mode = mode;
        m_key = std::move(key);
        m_payload = std::move(payload);
    }
};

Bytes Payload(std::size_t size)
{
    // The bytes run 7, 38, 69 and so on, modulo 256. As 31 is odd, no value repeats within 256
    // bytes, so a shifted or swapped piece shows up in a comparison.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = std::uint8_t(i * 31 + 7);
    return bytes;
}

std::string Text(const Bytes& bytes)
{
    // Built from a range and not from a C string, so zero bytes inside the data are kept.
    return std::string(bytes.begin(), bytes.end());
}

Bytes Held(const CryptoResource& resource)
{
    // Copies by length, so the result can be compared with a later state of the same resource.
    return Bytes(resource.GetData(), resource.GetData() + resource.GetDataLength());
}

void Put16(Bytes& out, std::uint16_t v)
{
    // Low byte first on any machine: 0xC1D2 is written as D2 C1.
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v)
{
    // Low byte first again: 1054, which is 0x41E, becomes 1E 04 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

Bytes Header(std::uint16_t id, std::uint32_t length)
{
    // The length is written as given and not checked, which lets the tests build headers that lie
    // about their size.
    Bytes out;
    Put16(out, id);
    Put32(out, length);
    return out;
}

Bytes Chunk(std::uint16_t id, const Bytes& body)
{
    // The length counts the header: a one-byte body gives 7 and an empty one 6, the smallest valid
    // value.
    Bytes out = Header(id, std::uint32_t(6 + body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    // Glues sibling chunks together; wrapping the result in Chunk makes them the children of a
    // group.
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A container built chunk by chunk, its payload scrambled byte-wise with the given key.
Bytes ByteModeContainer(const Bytes& key, const Bytes& nameChunkBody, const Bytes& plain, const Bytes& modeBody = {1})
{
    // Works on a copy, with byte i taking key byte i modulo the key's length: with five key bytes,
    // byte 7 uses key byte 2. XOR undoes itself, so the reader gets the plain bytes back by the
    // same step. The key must not be empty when there is a payload, because of the modulo.
    Bytes scrambled = plain;
    for (std::size_t i = 0; i < scrambled.size(); ++i)
        scrambled[i] ^= key[i % key.size()];
    const Bytes settings =
        Chunk(0xC001, Join({Chunk(0xC101, modeBody), Chunk(0xC102, key), Chunk(0xC103, {0xEC, 3, 0, 0})}));
    // The content group holds the name before the payload, the same order in which the library's
    // writer stores them.
    const Bytes content = Chunk(0xD001, Join({Chunk(0xD101, nameChunkBody), Chunk(0xD102, scrambled)}));
    return Chunk(0xC1D2, Join({settings, content}));
}

class Container : public ::testing::Test
{
protected:
    std::wstring Write(const char* name, const Bytes& bytes) const
    {
        return m_dir.WriteFile(name, Text(bytes)).wstring();
    }
    // Just forms a path inside the temporary folder and creates nothing, so it also serves for
    // files that are meant to be missing.
    std::wstring In(const char* name) const { return (m_dir.Path() / name).wstring(); }
    Bytes FileBytes(const char* name) const { return test::ReadFileBytes(m_dir.Path() / name); }

    test::CTempDir m_dir;
};

TEST_F(Container, DefaultWriterRoundTrip)
{
    const Bytes payload = Payload(1000);
    CryptoResourceWriter writer;
    ASSERT_TRUE(writer.SetData(payload.data(), std::uint32_t(payload.size())));
    // SetData scrambles at once, so the writer holds no plain payload even before Write.
    EXPECT_NE(Held(writer), payload);
    ASSERT_TRUE(writer.Write(In("c.bin")));

    const Bytes file = FileBytes("c.bin");
    // 54 is the fixed part: root header 6, settings group 29 (its header 6, mode 7, empty key 6,
    // version 10), content header 6, name chunk 7 with its zero byte, payload header 6.
    ASSERT_EQ(file.size(), 54 + payload.size());
    // The root's length is the whole file, 1054 bytes or 0x41E. The cast keeps the low byte 0x1E,
    // and 0x04 follows it.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 6), (Bytes{0xD2, 0xC1, std::uint8_t(file.size()), 0x04, 0, 0}));
    // Settings group with MODE_BLOCKS, an empty key chunk and the version 1004, then the content
    // group with an empty name.
    EXPECT_EQ(Bytes(file.begin() + 6, file.begin() + 41),
              Join({Header(0xC001, 29), Chunk(0xC101, {2}), Chunk(0xC102, {}), Chunk(0xC103, {0xEC, 3, 0, 0}),
                    Header(0xD001, std::uint32_t(19 + payload.size()))}));
    // The name chunk starts at 6 + 29 + 6 = 41. An empty name still takes its zero byte, hence
    // seven bytes up to 48.
    EXPECT_EQ(Bytes(file.begin() + 41, file.begin() + 48), Chunk(0xD101, {0}));

    CryptoResourceReader reader;
    EXPECT_TRUE(reader.IsCryptoFile(In("c.bin")));
    ASSERT_TRUE(reader.Read(In("c.bin")));
    EXPECT_TRUE(reader.IsContainer());
    EXPECT_EQ(Held(reader), payload);
    EXPECT_EQ(reader.GetName(), "");
    EXPECT_EQ(reader.GetFilePath(), In("c.bin"));
    EXPECT_EQ(reader.GetMode(), 2);
    // The flag stays set after reading, and a second Transform does nothing then, so the plain
    // bytes cannot be scrambled again by mistake.
    EXPECT_TRUE(reader.IsTransformed());
}

TEST_F(Container, ChosenModesKeysAndNamesRoundTrip)
{
    struct Case
    {
        std::int32_t mode;
        Bytes key;
        std::string name;
        std::size_t size;
    };
    // An empty key stands for the default key. 13 bytes in block mode are one whole block and a
    // tail of five, and 3 bytes are a tail alone.
    const Case cases[] = {
        {1, {}, "", 5},
        {1, {9, 8, 7}, "texture.png", 100},
        {2, Bytes(8, 0x5A), "eight", 77}, // the smallest usable block key
        {2, Payload(24), "", 13},
        {2, Payload(1024), "", 3}, // no whole block: the tail starts at key byte 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + std::to_string(c.size));
        const Bytes payload = Payload(c.size);
        CTestWriter writer(c.mode, c.key, c.name);
        ASSERT_TRUE(writer.SetData(payload.data(), std::uint32_t(payload.size())));
        ASSERT_TRUE(writer.Write(In("c.bin")));
        // Key and name add their length to the fixed 54, whose count already includes the name's
        // zero byte. The second case gives 54 + 3 + 11 + 100 = 168.
        EXPECT_EQ(FileBytes("c.bin").size(), 54 + c.key.size() + c.name.size() + c.size);
        CryptoResourceReader reader;
        ASSERT_TRUE(reader.Read(In("c.bin")));
        EXPECT_TRUE(reader.IsContainer());
        EXPECT_EQ(Held(reader), payload);
        EXPECT_EQ(reader.GetName(), c.name);
        EXPECT_EQ(reader.GetMode(), c.mode);
    }
}

TEST(CryptoResource, BlockScramblingFollowsTheKeySeries)
{
    const Bytes key = CryptoResource::GetDefaultKey();
    ASSERT_EQ(key.size(), 1024u);
    // Thirteen bytes give one block of eight and a tail of five, so both parts of the block
    // scrambling are covered.
    const Bytes plain = Payload(13);
    // With an empty key the transform falls back on the default key, which is why the expected
    // values are taken from it.
    CTransformable scrambled(2, {}, plain);
    ASSERT_TRUE(scrambled.Transform());
    const Bytes out = Held(scrambled);
    // The first block does not begin at the start of the key but at byte 16.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(out[i], plain[i] ^ key[16 + i]) << i;
    // The tail goes on at key byte 40, which is 24 past the 16 used by the first block.
    for (int i = 8; i < 13; ++i)
        EXPECT_EQ(out[i], plain[i] ^ key[40 + i - 8]) << i;
    // A second transform changes nothing.
    ASSERT_TRUE(scrambled.Transform());
    EXPECT_EQ(Held(scrambled), out);

    // Bases 16, 0, 8: with a 24-byte key each series holds one block.
    const Bytes small = Payload(24);
    // The payload is all zeros, so the XOR result is the key bytes themselves and shows directly
    // which part of the key each block used.
    CTransformable series(2, small, Bytes(32, 0));
    ASSERT_TRUE(series.Transform());
    const Bytes xored = Held(series);
    // With 24 key bytes the place 16 + 24 = 40 is past the end, so the second block moves on to 0
    // and the third to 8. The fourth returns to 16, which shows that the series start over.
    const int offsets[] = {16, 0, 8, 16};
    for (int block = 0; block < 4; ++block)
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(xored[block * 8 + i], small[offsets[block] + i]) << block;
}

TEST(CryptoResource, TransformRefusesWhatItCannotScramble)
{
    struct Case
    {
        const char* what;
        std::int32_t mode;
        Bytes key;
        Bytes payload;
    };
    // The cases have one obstacle each: the first has a usable key and payload, so just the mode
    // is wrong, and the last two have enough payload, so just the key's length is.
    const Case cases[] = {
        {"unknown mode", 3, {1}, {1, 2}},
        {"empty payload, bytes", 1, {1}, {}},
        {"empty payload, blocks", 2, {}, {}},
        {"block key not a multiple of 8", 2, Bytes(12, 1), Payload(40)},
        {"block key of 4", 2, Bytes(4, 1), Payload(40)},
    };
    for (const Case& c : cases) {
        CTransformable resource(c.mode, c.key, c.payload);
        EXPECT_FALSE(resource.Transform()) << c.what;
        EXPECT_FALSE(resource.IsTransformed()) << c.what;
        // A refused transform must leave the payload as it was; a half-scrambled one could not be
        // restored by trying again.
        EXPECT_EQ(Held(resource), c.payload) << c.what;
    }
}

TEST(CryptoResource, BuiltInKeyNeverChanges)
{
    // Existing containers read back only with exactly these bytes.
    std::uint64_t hash = 14695981039346656037ull;
    // This is the 64-bit FNV-1a hash, whose multiplication wraps by design. It depends on the
    // value and place of the bytes, so an altered or swapped byte in the key is noticed without a
    // copy of the key here.
    for (std::uint8_t b : CryptoResource::GetDefaultKey())
        hash = (hash ^ b) * 1099511628211ull;
    EXPECT_EQ(hash, 0x8294243167e53b8aull);
}

TEST_F(Container, DefaultKeyIsASetting)
{
    // Kept so that it can be put back. The default key is static, and the other tests of this
    // program count on the built-in one.
    const Bytes builtIn = CryptoResource::GetDefaultKey();
    // An empty key is refused with an exception, and the key set before stays in force.
    EXPECT_THROW(CryptoResource::SetDefaultKey({}), CErrorException);
    EXPECT_EQ(CryptoResource::GetDefaultKey(), builtIn);

    const Bytes payload = Payload(100);
    // 64 is a multiple of 8, so block mode accepts it. The writer leaves its key chunk empty, and
    // the file can be read back only as long as this key is the default.
    CryptoResource::SetDefaultKey(Payload(64));
    CryptoResourceWriter writer;
    ASSERT_TRUE(writer.SetData(payload.data(), std::uint32_t(payload.size())));
    ASSERT_TRUE(writer.Write(In("own.bin")));
    CryptoResourceReader own;
    ASSERT_TRUE(own.Read(In("own.bin")));
    EXPECT_EQ(Held(own), payload);

    CryptoResource::SetDefaultKey(builtIn);
    CryptoResourceReader other;
    ASSERT_TRUE(other.Read(In("own.bin")));
    // The structure does not depend on the key: under another default key the file is still a
    // container and Read still succeeds, but the payload is wrong. The format carries no sign by
    // which the reader here would notice.
    EXPECT_TRUE(other.IsContainer());
    EXPECT_NE(Held(other), payload);

    // A default key block mode cannot use makes the writer refuse.
    CryptoResource::SetDefaultKey(Bytes(20, 1));
    // The key of 20 bytes is not a multiple of 8. The refusal comes at SetData, which scrambles,
    // and leaves the writer unloaded.
    CryptoResourceWriter refused;
    EXPECT_FALSE(refused.SetData(payload.data(), std::uint32_t(payload.size())));
    EXPECT_FALSE(refused.IsLoaded());
    CryptoResource::SetDefaultKey(builtIn);
}

TEST_F(Container, PlainFilesAreReadWhole)
{
    const Bytes picture =
        test::ReadFileBytes(test::WritePicture(m_dir.Path() / "p.png", FIF_PNG, 4, 4, 24, test::Pattern));
    CryptoResourceReader reader;
    EXPECT_FALSE(reader.IsCryptoFile(In("p.png")));
    ASSERT_TRUE(reader.Read(In("p.png")));
    EXPECT_FALSE(reader.IsContainer());
    EXPECT_EQ(Held(reader), picture);
    EXPECT_EQ(reader.GetName(), "");
    // The path is recorded for containers but stays empty for a plain file, although reading it
    // succeeded.
    EXPECT_EQ(reader.GetFilePath(), L"");
    // A loaded reader answers at once.
    EXPECT_TRUE(reader.Read(In("missing")));
    EXPECT_EQ(Held(reader), picture);

    CryptoResourceReader empty;
    // An empty file is a plain file of length 0 and not a failure, so callers have to look at the
    // length as well as at the result.
    ASSERT_TRUE(empty.Read(Write("empty", {})));
    EXPECT_EQ(empty.GetDataLength(), 0u);

    for (const auto& unreadable : m_dir.UnreadableFiles(".res")) {
        CryptoResourceReader reader;
        EXPECT_FALSE(reader.IsCryptoFile(unreadable.wstring())) << unreadable;
        EXPECT_FALSE(reader.Read(unreadable.wstring())) << unreadable;
    }
}

TEST_F(Container, DamagedContainersAreReadAsPlainFiles)
{
    const Bytes key = {1, 2, 3, 4, 5};
    const Bytes plain = Payload(40);
    // 100 bytes: root header 6, settings group 34, content group 60. The cases below patch it at
    // fixed places, where 0 is the root, 6 the settings group and 12 the mode chunk, each with its
    // length two bytes further on.
    const Bytes good = ByteModeContainer(key, {'n', 0}, plain);
    {
        CryptoResourceReader reader;
        ASSERT_TRUE(reader.Read(Write("good.bin", good)));
        ASSERT_TRUE(reader.IsContainer());
        EXPECT_EQ(Held(reader), plain);
        EXPECT_EQ(reader.GetName(), "n");
    }
    struct Case
    {
        const char* what;
        Bytes bytes;
    };
    std::vector<Case> cases;
    Bytes wrongRoot = good;
    // Turns the low byte of the root's length from 100 into 101, one more than the file has.
    wrongRoot[2] ^= 1;
    cases.push_back({"root length is not the file size", wrongRoot});
    cases.push_back({"mode 3", ByteModeContainer(key, {0}, plain, {3})});
    cases.push_back({"mode chunk without its byte", ByteModeContainer(key, {0}, plain, {})});
    cases.push_back({"empty key and payload", ByteModeContainer({0}, {0}, {})});
    Bytes shortChunk = good;
    shortChunk[6 + 2] = 5; // the settings group claims 5 bytes, less than a header
    cases.push_back({"chunk shorter than its header", shortChunk});
    Bytes longChunk = good;
    // A length of 240 exceeds even the whole file, so following it unchecked would leave the
    // buffer.
    longChunk[12 + 2] = 0xF0; // the mode chunk reaches beyond its group
    cases.push_back({"chunk beyond its group", longChunk});
    Bytes overhang = good;
    // The group's length goes from 34 to 37. Its three chunks still fill 28 body bytes, and the
    // three left over are the beginning of the content group's header.
    overhang[6 + 2] = std::uint8_t(overhang[6 + 2] + 3); // the settings group swallows part of its neighbour
    cases.push_back({"group beyond the root", overhang});
    // A stray partial header at the end of the root.
    Bytes tail = good;
    tail.insert(tail.end(), {0x01, 0xC1, 7});
    // The root's length is brought up to 103 to match the longer file, so the stray three bytes
    // are the one fault left; a header needs six.
    tail[2] = std::uint8_t(tail.size());
    cases.push_back({"header that cannot be read in full", tail});
    // Groups only ever hold leaves; a file of groups inside groups, each the whole rest of the
    // file, must not walk one level per group.
    const std::size_t nesting = 1'000'000;
    Bytes nested;
    nested.reserve(6 * (nesting + 1));
    const Bytes root = Header(0xC1D2, std::uint32_t(6 * (nesting + 1)));
    nested.insert(nested.end(), root.begin(), root.end());
    // Level 0 claims 6,000,000 bytes and the last level 6, an empty group. The lengths all agree
    // with the file, so just the nesting can give it away, and a reader calling itself for each
    // group would use up the stack.
    for (std::size_t level = 0; level < nesting; ++level) {
        const Bytes group = Header(level % 2 ? 0xD001 : 0xC001, std::uint32_t(6 * (nesting - level)));
        nested.insert(nested.end(), group.begin(), group.end());
    }
    cases.push_back({"groups nested inside groups", nested});
    // Mode, key and payload are all there, but the content group lies inside the settings group
    // instead of beside it.
    cases.push_back(
        {"a group inside a group",
         Chunk(0xC1D2,
               Chunk(0xC001, Join({Chunk(0xC101, {1}), Chunk(0xC102, key), Chunk(0xD001, Chunk(0xD102, plain))})))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CryptoResourceReader reader;
        // Damage is not an error for Read: it succeeds and hands over the file's bytes untouched.
        // The empty name below shows that nothing found before the damage is kept.
        ASSERT_TRUE(reader.Read(Write("bad.bin", c.bytes)));
        EXPECT_FALSE(reader.IsContainer());
        EXPECT_EQ(Held(reader), c.bytes);
        EXPECT_EQ(reader.GetName(), "");
    }

    // Every truncation of a good container is a plain file.
    for (std::size_t size = 0; size < good.size(); ++size) {
        const Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(size));
        CryptoResourceReader reader;
        ASSERT_TRUE(reader.Read(Write("cut.bin", cut)));
        ASSERT_EQ(Held(reader), cut) << size;
    }
}

TEST_F(Container, ChunksTheReaderTolerates)
{
    const Bytes key = {7, 7, 7};
    const Bytes plain = Payload(9);
    // A name without its zero byte is the whole chunk; a longer mode chunk is walked by its
    // length; unknown chunks are skipped.
    const Bytes noZero = ByteModeContainer(key, {'a', 'b', 'c'}, plain, {1, 0xEE, 0xEE});
    CryptoResourceReader reader;
    ASSERT_TRUE(reader.Read(Write("tolerated.bin", noZero)));
    ASSERT_TRUE(reader.IsContainer());
    EXPECT_EQ(reader.GetName(), "abc");
    EXPECT_EQ(Held(reader), plain);
}

TEST_F(Container, FlippedBytesNeverReadOutsideTheFile)
{
    CTestWriter writer(2, Payload(16), "name");
    const Bytes payload = Payload(300);
    ASSERT_TRUE(writer.SetData(payload.data(), std::uint32_t(payload.size())));
    ASSERT_TRUE(writer.Write(In("source.bin")));
    const Bytes good = FileBytes("source.bin");
    // The seed is fixed and the standard defines the generator's sequence, so a failing round can
    // be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 400; ++round) {
        Bytes damaged = good;
        // The first 54 + 16 + 4 = 74 bytes are headers, settings, key and name, so the flips fall
        // mainly on structure and now and then on the first six payload bytes. Two flips may hit
        // the same bit and cancel out.
        for (int flips = 0; flips < 3; ++flips)
            damaged[random() % 80] ^= std::uint8_t(1u << (random() % 8));
        CryptoResourceReader reader;
        ASSERT_TRUE(reader.Read(Write("damaged.bin", damaged)));
        if (!reader.IsContainer()) {
            ASSERT_EQ(Held(reader), damaged);
        } else {
            // A flip in the key or the payload leaves a valid container with other contents, so
            // the bytes cannot be compared. What must hold is that the payload is no longer than
            // the file it came from.
            ASSERT_LE(reader.GetDataLength(), damaged.size());
        }
    }
}

TEST_F(Container, FilesTooLargeForThePayloadLength)
{
    const auto path = m_dir.Path() / "sparse.bin";
    // The file has to exist first, because resize_file does not create one.
    m_dir.WriteFile("sparse.bin", "");
    std::error_code error;
    // The size is 2^32 + 1. Cut down to 32 bits it would become 1, and the reader would take the
    // file for one of a single byte instead of refusing it.
    std::filesystem::resize_file(path, (std::uint64_t(1) << 32) + 1, error);
    if (error)
        GTEST_SKIP() << "the temporary folder cannot hold a sparse file of 4 GiB";
    CryptoResourceReader reader;
    EXPECT_FALSE(reader.Read(path.wstring()));
}

TEST_F(Container, WriterFailures)
{
    CryptoResourceWriter writer;
    EXPECT_FALSE(writer.SetData(nullptr, 4));
    const Bytes payload = Payload(20);
    EXPECT_FALSE(writer.SetData(payload.data(), 0));
    // Succeeds on the same writer, so the two refused calls before it left nothing behind.
    ASSERT_TRUE(writer.SetData(payload.data(), std::uint32_t(payload.size())));
    const Bytes scrambled = Held(writer);
    const Bytes other = Payload(5);
    // The answer is true because the writer is loaded already, not because the data was accepted;
    // Clear is needed before another payload.
    EXPECT_TRUE(writer.SetData(other.data(), std::uint32_t(other.size())));
    EXPECT_EQ(Held(writer), scrambled) << "a second payload is not taken";

    EXPECT_FALSE(writer.Write(In("no/such/folder/c.bin")));
    // On Linux this device can be opened but fails on writing for lack of space, so the failure
    // must be noticed while writing and not just when opening.
    EXPECT_FALSE(writer.Write(L"/dev/full")) << "a write that fails";
    // The failed attempts did not use up the payload, so the same writer can be given another
    // path.
    EXPECT_TRUE(writer.Write(In("ok.bin")));
}

TEST(CryptoResource, ClearStartsOver)
{
    CTestWriter writer(1, {1, 2}, "n");
    const Bytes payload = Payload(3);
    ASSERT_TRUE(writer.SetData(payload.data(), 3));
    writer.Clear();
    // The mode returns to blocks, the library's own default, and not to the 1 this writer was
    // built with.
    EXPECT_EQ(writer.GetMode(), 2);
    EXPECT_EQ(writer.GetName(), "");
    EXPECT_EQ(writer.GetDataLength(), 0u);
    EXPECT_FALSE(writer.IsLoaded());
    EXPECT_FALSE(writer.IsTransformed());
    EXPECT_FALSE(writer.IsCryptoFile(L"anything"));
}

TEST(ByteArrayBuffer, ReadsPeeksAndPutsBack)
{
    const char data[] = {'a', 'b', 'c', 'd'};
    // The length is passed explicitly, as the array has no terminating zero.
    ByteArrayBuffer buffer(data, sizeof data);
    std::istream in(&buffer);
    EXPECT_EQ(buffer.in_avail(), 4);
    EXPECT_EQ(in.peek(), 'a');
    EXPECT_EQ(in.get(), 'a');
    EXPECT_EQ(buffer.in_avail(), 3);
    // The buffer lies over constant data, so putting a byte back can only step back over an equal
    // one; a different byte would have to be written.
    EXPECT_EQ(buffer.sputbackc('x'), std::char_traits<char>::eof()) << "only the byte that was there";
    EXPECT_EQ(buffer.sputbackc('a'), 'a');
    EXPECT_EQ(buffer.sputbackc('z'), std::char_traits<char>::eof()) << "nothing before the beginning";
    EXPECT_EQ(buffer.sungetc(), std::char_traits<char>::eof());
    char four[4];
    // Reads all four bytes, which works because the 'a' was put back and the refused attempts did
    // not move the position.
    EXPECT_TRUE(in.read(four, 4));
    EXPECT_EQ(std::string(four, 4), "abcd");
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.eof());
}

TEST(ByteArrayBuffer, Seeks)
{
    const char data[10] = {};
    ByteArrayBuffer buffer(data, sizeof data);
    using std::ios_base;
    // The seek's arguments, the value it must return, and the position in force afterwards, which
    // differs from the answer when a seek is refused.
    struct Step
    {
        std::streamoff offset;
        ios_base::seekdir direction;
        std::streamoff answer;
        std::streamoff position;
    };
    // The steps build on one another: 4, then 3 on to 7, then 2 back to 5. Five past the end is
    // answered with the end, 10, whereas 11 from the beginning is refused with -1. The refused
    // steps come last, after a return to 0, and must leave the position there.
    const Step steps[] = {
        {4, ios_base::beg, 4, 4},   {3, ios_base::cur, 7, 7},   {-2, ios_base::cur, 5, 5},
        {-3, ios_base::end, 7, 7},  {5, ios_base::end, 10, 10}, {0, ios_base::beg, 0, 0},
        {11, ios_base::beg, -1, 0}, {-1, ios_base::cur, -1, 0}, {-11, ios_base::end, -1, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(std::streamoff(buffer.pubseekoff(s.offset, s.direction, ios_base::in)), s.answer) << s.offset;
        // Moving by 0 from the current place asks for the position without changing it.
        EXPECT_EQ(std::streamoff(buffer.pubseekoff(0, ios_base::cur, ios_base::in)), s.position);
    }
    EXPECT_EQ(std::streamoff(buffer.pubseekpos(6, ios_base::in)), 6);
    EXPECT_EQ(std::streamoff(buffer.pubseekpos(12, ios_base::in)), -1);
    // Four of ten bytes remain, so the position is still 6 and the refused seek to 12 did not move
    // it.
    EXPECT_EQ(buffer.in_avail(), 4);
    // The buffer is for reading, so a seek that names just the output side is refused, even to a
    // valid place.
    EXPECT_EQ(std::streamoff(buffer.pubseekoff(0, ios_base::beg, ios_base::out)), -1);
}

} // namespace
} // namespace kbe
