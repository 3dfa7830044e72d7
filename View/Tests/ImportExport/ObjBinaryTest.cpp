/*
 * Builds binary models in memory, reads them through CObjReader and checks that a sound one
 * arrives unchanged while a damaged one is refused as a whole. WriteBinaryObj turns a
 * CBinaryObjModel into bytes, and CBinaryObjBytes puts single fields together where a test needs a
 * count or kind that is wrong. Both go through CReadBytes, which stores the bytes as a file and
 * reads them at once. The data is laid out as a magic number, the materials, three vertex lists
 * and the groups, each list led by its count.
 */
#include "Support/BinaryObjWriter.h"
#include "Support/LogCapture.h"

#include <Brannick/GModelFiles.h>
#include <Brannick/GObjReader.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kbe::obj {
namespace {

using test::CBinaryObjBytes;
using test::CBinaryObjModel;
using test::CLogCapture;
using test::WriteBinaryObj;

// One material, a unit square and a group holding a face and a point. The material's key "red"
// differs from its name "red name", so a test can tell which of them the reader files it under.
// The face has a normal index per corner and no texture coordinates; the point has neither.
CBinaryObjModel SampleModel()
{
    CBinaryObjModel model;
    Material red;
    red.name = "red name";
    red.diffuse[0] = 1;
    red.diffuse[1] = 0;
    red.specularExponent = 50;
    TextureMap map;
    map.type = TT_DIFFUSE;
    map.fileName = "wood.png";
    map.clamp = true;
    map.scaleU = 2;
    red.textures.push_back(map);
    model.materials = {{"red", red}};
    model.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    model.normals = {{0, 0, 1}};
    model.texCoords = {{0, 0}, {1, 1}};
    GroupKey key{"box", "top", "red", 1, 1};
    model.groups = {{key, {{ET_FACE, {0, 1, 2, 3}, {0, 0, 0, 0}, {}}, {ET_POINT, {3}, {}, {}}}}};
    return model;
}

/// Reads the bytes as the model "m/model.obj"; the reader answers and keeps what it read.
struct CReadBytes
{
    // The reader is already built when the file is added, and finds it because it works on the
    // files object itself.
    explicit CReadBytes(const std::string& bytes)
    {
        files.Add(L"m/model.obj", bytes);
        read = reader.Read(L"m/model.obj");
    }
    // Members are initialised in the order of declaration, so files has to stay above the reader
    // that is built from it.
    CMemoryModelFiles files;
    CObjReader reader{files};
    bool read = false;
};

// Covers what a model file fills. The folder is left out, since it comes from the path and not
// from the content.
bool IsEmpty(const CObjReader& reader)
{
    return reader.GetMaterials().empty() && reader.GetPositions().empty() && reader.GetNormals().empty() &&
        reader.GetTexCoords().empty() && reader.GetGroups().empty();
}

TEST(ObjBinary, ReadsTheModelAsStored)
{
    // The magic number followed by five counts of zero is a complete model, so reading it succeeds
    // although nothing is in it.
    const CReadBytes empty(CBinaryObjBytes().Int(0x000FFFFF).Int(0).Int(0).Int(0).Int(0).Int(0).Bytes());
    EXPECT_TRUE(empty.read);
    EXPECT_TRUE(IsEmpty(empty.reader));

    const CReadBytes sample(WriteBinaryObj(SampleModel()));
    ASSERT_TRUE(sample.read);
    const CObjReader& reader = sample.reader;
    EXPECT_EQ(reader.GetFolder(), L"m/");
    ASSERT_EQ(reader.GetMaterials().count("red"), 1u) << "stored under its key, not its name";
    const Material& red = reader.GetMaterials().at("red");
    EXPECT_EQ(red.name, "red name");
    EXPECT_EQ(red.diffuse[0], 1);
    EXPECT_EQ(red.diffuse[1], 0);
    EXPECT_EQ(red.specularExponent, 50);
    ASSERT_EQ(red.textures.size(), 1u);
    EXPECT_EQ(red.textures[0].fileName, "wood.png");
    EXPECT_TRUE(red.textures[0].clamp);
    EXPECT_EQ(red.textures[0].scaleU, 2);
    // Positions and texture coordinates must come back exactly: floats are stored as their bytes,
    // so no rounding is allowed for.
    EXPECT_EQ(reader.GetPositions(), SampleModel().positions);
    EXPECT_EQ(reader.GetTexCoords(), SampleModel().texCoords);
    ASSERT_EQ(reader.GetGroups().size(), 1u);
    const auto& [key, elements] = *reader.GetGroups().begin();
    EXPECT_EQ(key, (GroupKey{"box", "top", "red", 1, 1}));
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0]->positionIndices.ToVector(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(elements[1]->type, ET_POINT);

    // The group finds its material by the key, and builds as a text model would.
    CObjReader& built = const_cast<CObjReader&>(reader);
    const CRefPtr<CVisualNode> node = new CVisualNode;
    built.BuildVisualNode(node.get());
    // A group gives one renderable for each kind of element it holds, here points and triangles.
    ASSERT_EQ(node->GetRenderableCount(), 2u);
    EXPECT_NE(node->GetRenderable(0)->GetStateSet(), nullptr);
    // The square is cut into 4 - 2 = 2 triangles of 3 vertices, which makes 6. The triangles stand
    // second although the face is stored before the point.
    EXPECT_EQ(node->GetRenderable(1)->GetVertexCount(), 6u);
}

TEST(ObjBinary, TakesAnyFileWithTheMagicNumberAsBinary)
{
    CLogCapture log;
    // The length 4 is given because the last magic byte is NUL, which would otherwise end the
    // literal. After the magic number the text bytes are taken as counts: a line feed, "v", a
    // blank and "1" make a material count above 800 million, so the file is refused and not tried
    // again as text.
    const CReadBytes text(std::string("\xFF\xFF\x0F\x00", 4) + "\nv 1 2 3\nf 1 1 1\n");
    EXPECT_FALSE(text.read);
    EXPECT_TRUE(IsEmpty(text.reader));
    EXPECT_EQ(log.Entries().size(), 1u);
    // Without the magic number the binary reader leaves the file to the text reader.
    CMemoryModelFiles files;
    files.Add(L"a.obj", "v 1 2 3\n");
    CObjReader reader(files);
    // False covers both a file of another format and one that is missing, and in either case the
    // reader is left as it was.
    EXPECT_FALSE(reader.ReadBinary(L"a.obj"));
    EXPECT_FALSE(reader.ReadBinary(L"missing.obj"));
    EXPECT_TRUE(IsEmpty(reader));
}

TEST(ObjBinary, RefusesEveryTruncationWithoutKeepingAnything)
{
    const std::string whole = WriteBinaryObj(SampleModel());
    // Starts at 4 because the magic number takes four bytes; a shorter piece would not be
    // recognised as binary. The full length is left out, being the one that reads.
    for (std::size_t length = 4; length < whole.size(); ++length) {
        CLogCapture log;
        const CReadBytes cut(whole.substr(0, length));
        EXPECT_FALSE(cut.read) << length;
        // Even when the cut falls in the last group, the materials and positions before it, which
        // were read completely, must not remain in the reader.
        EXPECT_TRUE(IsEmpty(cut.reader)) << length;
        // One entry means that reading ends at the first field that does not fit. It is asserted
        // because the next line takes the first entry.
        ASSERT_EQ(log.Entries().size(), 1u) << length;
        EXPECT_EQ(log.Entries()[0].level, LL_FAILED_OPERATION);
    }
}

TEST(ObjBinary, RefusesCountsKindsAndIndexListsThatLie)
{
    // The largest signed 32-bit number. Multiplied by an entry size of, say, 12 bytes it no longer
    // fits 32 bits, so a check against the bytes left must not be done in that width.
    constexpr std::int32_t c_huge = 0x7FFFFFFF;
    const auto header = [] { return CBinaryObjBytes().Int(0x000FFFFF); };
    const auto noMaterials = [&] { return header().Int(0); };
    // Appends a group key, which is three names and two numbers, so that the caller can go on with
    // the element count.
    const auto group = [](CBinaryObjBytes bytes) { return bytes.String("").String("").String("").Int(0).Int(0); };
    // Each case is sound up to one field. Element kinds run from 0 to 2, so 3 is the first that is
    // none, and -1 checks the lower end for textures. In the last case a face has two corners but
    // one index in its next list; a list must be empty or as long as the corners.
    const struct
    {
        const char* what;
        std::string bytes;
        std::wstring reason;
    } cases[] = {
        {"materials", header().Int(c_huge).Bytes(), L"a count of 2147483647 needs more bytes than are left"},
        {"a name", header().Int(1).Int(c_huge).Bytes(), L"a count of 2147483647 needs more bytes than are left"},
        {"positions", noMaterials().Int(c_huge).Bytes(), L"a count of 2147483647 needs more bytes than are left"},
        {"groups", noMaterials().Int(0).Int(0).Int(0).Int(c_huge).Bytes(),
         L"a count of 2147483647 needs more bytes than are left"},
        {"elements", group(noMaterials().Int(0).Int(0).Int(0).Int(1)).Int(c_huge).Bytes(),
         L"a count of 2147483647 needs more bytes than are left"},
        {"indices", group(noMaterials().Int(0).Int(0).Int(0).Int(1)).Int(1).Int(2).Int(c_huge).Bytes(),
         L"a count of 2147483647 needs more bytes than are left"},
        {"an element type", group(noMaterials().Int(0).Int(0).Int(0).Int(1)).Int(1).Int(3).Int(0).Int(0).Int(0).Bytes(),
         L"element type 3 is none"},
        {"a texture type",
         header().Int(1).String("m").String("m").Bytes() + std::string(4 * 16 + 4 + 4 + 16 + 4 + 4, '\0') +
             CBinaryObjBytes()
                 .Int(1)
                 .Int(-1)
                 .String("")
                 .Float(1)
                 .Float(1)
                 .Float(0)
                 .Float(0)
                 .Byte(0)
                 .Int(0)
                 .Int(0)
                 .Int(0)
                 .Int(0)
                 .Bytes(),
         L"texture type -1 is none"},
        {"normals of some corners",
         group(noMaterials().Int(0).Int(0).Int(0).Int(1))
             .Int(1)
             .Int(2)
             .Int(2)
             .Int(0)
             .Int(0)
             .Int(1)
             .Int(0)
             .Int(0)
             .Bytes(),
         L"an element's normal or texture-coordinate indices do not match its corners"},
    };
    // Room behind each lie, so that only the lie is refused.
    const std::string room(256, '\0');
    for (const auto& c : cases) {
        CLogCapture log;
        // The 256 added bytes complete the cases with small counts, yet are far too few for
        // 2147483647 entries, so those are still refused for their count.
        const CReadBytes read(c.bytes + room);
        EXPECT_FALSE(read.read) << c.what;
        EXPECT_TRUE(IsEmpty(read.reader)) << c.what;
        EXPECT_EQ(log.Count(L"Binary Obj model damaged: " + c.reason, LL_FAILED_OPERATION), 1) << c.what;
    }
}

// Only the binary variant holds faces of more corners than a line of text: they are cut as
// fast as any.
TEST(ObjBinary, CutsAFaceOfTenThousandCorners)
{
    // The outline is a star: the radius alternates between 1 and 0.9, so every second corner
    // points inwards and many possible cuts would leave the outline. It runs counterclockwise seen
    // from +z.
    CBinaryObjModel model;
    CBinaryObjModel::Element face;
    constexpr std::uint32_t c_corners = 10000;
    for (std::uint32_t i = 0; i < c_corners; ++i) {
        const float angle = float(i) * 6.2831853f / c_corners;
        const float radius = i % 2 ? 0.9f : 1.0f;
        model.positions.emplace_back(radius * std::cos(angle), radius * std::sin(angle), 0);
        // Corner i uses position i. That is why the loop over the triangles below can index the
        // positions with corner numbers directly.
        face.positions.push_back(i);
        face.normals.push_back(0);
    }
    // The stored normal points against the winding of the outline. The triangles are still
    // expected to follow the order of the corners.
    model.normals = {{0, 0, -1}};
    model.groups = {{GroupKey{}, {face}}};
    const CReadBytes read(WriteBinaryObj(model));
    ASSERT_TRUE(read.read);
    const CElement& element = *read.reader.GetGroups().begin()->second.front();
    std::vector<std::uint32_t> corners;
    read.reader.TriangulateFace(element, corners);
    // A polygon of n corners gives n - 2 triangles, here 9998, thus 29994 corner numbers.
    ASSERT_EQ(corners.size(), 3 * (c_corners - 2));
    double area = 0;
    for (std::size_t t = 0; t < corners.size(); t += 3) {
        const CVec3<float>& a = model.positions[corners[t]];
        const CVec3<float>& b = model.positions[corners[t + 1]];
        const CVec3<float>& c = model.positions[corners[t + 2]];
        // Twice the signed area, positive for a counterclockwise triangle. The products are formed
        // in double since the triangles are very thin; the small negative bound admits those that
        // are flat but for rounding.
        const double twice = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
        EXPECT_GE(twice, -1e-12) << "triangle " << t / 3 << " is turned over";
        area += twice / 2;
    }
    // The area of the outline from its edges, with the modulo closing the last corner to the
    // first. With no triangle turned over, equal areas mean that the triangles cover the outline
    // once, without gap or overlap.
    double polygon = 0;
    for (std::uint32_t i = 0; i < c_corners; ++i) {
        const CVec3<float>& a = model.positions[i];
        const CVec3<float>& b = model.positions[(i + 1) % c_corners];
        polygon += (double(a.x) * b.y - double(b.x) * a.y) / 2;
    }
    // The bound is relative: the area is about 2.83, so the sums may differ by some 3e-6.
    EXPECT_NEAR(area, polygon, 1e-6 * polygon);
}

} // namespace
} // namespace kbe::obj
