// The renderable text format: golden texts of each kind, write -> read -> write as a fixed
// point, and a reader that refuses damaged and hostile texts with a message naming the place.

#include "Support/CommaLocale.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestBackend.h"
#include "Support/TestSceneNodes.h"
#include "Support/TestRenderableKinds.h"
#include "Support/TestStreams.h"

#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GVisualNode.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace kbe {
namespace {

using test::CTestBackend;

/// The text of a renderable, released again.
std::string Text(const CRenderable& renderable)
{
    // DataString hands over an array that the caller must free with delete[], hence the char[]
    // form of unique_ptr. It can be null, as for the CRefRenderable further down, and a
    // std::string must not be built from a null pointer, so that case gets a text EXPECT_EQ can
    // print.
    const std::unique_ptr<char[]> text(renderable.DataString());
    return text ? std::string(text.get()) : std::string("(null)");
}

CRefPtr<CRenderable> Load(const std::string& text)
{
    // The characters up to the first NUL are what reaches the reader, because c_str() carries no
    // length. A refused text gives null, so callers check the result before they use it.
    return CRefPtr<CRenderable>(CRenderable::LoadDataStr(text.c_str()));
}

// Google Test builds a fresh fixture for each test, so the log capture of one test does not see
// the entries of another.
class RenderableText : public ::testing::Test
{
protected:
    CTestBackend m_backend;
    test::CLogCapture m_logs;
};

TEST_F(RenderableText, EachKindWritesItsGoldenText)
{
    // OT_POINT_LIST is written as 1, and lists that were not set leave no item in the text. The
    // space after the closing brace is part of the format and of the comparison.
    const CRefPtr<CPrimitiveRenderable> point = new CPrimitiveRenderable(false);
    point->SetPrimitiveType(OT_POINT_LIST);
    point->SetVertexArray({{1, 2, 3}}, true);
    EXPECT_EQ(Text(*point), "Type=1 EnPrimitiveType=1 Vertexs{count=1 1.000 2.000 3.000 } ");

    const CRefPtr<CPrimitiveRenderable> material = new CPrimitiveRenderable(false);
    material->SetPrimitiveType(OT_TRIANGLE_LIST);
    // 0.0004f has to come out as 0.000: the format keeps three decimals, and anything finer is
    // lost in writing.
    material->SetData({0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0.0004f, -1.5f, 0}}, {},
                      {CColor(1, 2, 3, 4), CColor(5, 6, 7, 8), CColor(9, 10, 11, 12)}, {}, {});
    material->GetOrCreateStateSet()->SetDiffuse(CColor(255, 0, 0, 255));
    // Ambient and specular are taken from the state set itself, so the expected text follows
    // whatever a new state set holds; the test fixes the diffuse colour alone.
    const CStateSet* states = material->GetStateSet();
    EXPECT_EQ(Text(*material),
              "Type=1 EnPrimitiveType=5 ambient( " + std::to_string(states->GetAmbient().ToInteger()) + " ) diffuse( " +
                  std::to_string(CColor(255, 0, 0, 255).ToInteger()) + " ) specular( " +
                  std::to_string(states->GetSpecular().ToInteger()) +
                  " ) Indexs{count=3 0 1 2 }  Vertexs{count=3 0.000 0.000 0.000 1.000 0.000 0.000 "
                  "0.000 -1.500 0.000 }  Colors{count=3 " +
                  std::to_string(CColor(1, 2, 3, 4).ToInteger()) + " " +
                  std::to_string(CColor(5, 6, 7, 8).ToInteger()) + " " +
                  std::to_string(CColor(9, 10, 11, 12).ToInteger()) + " } ");

    // The geometry data type stands right after the primitive type, and the reader insists on
    // finding it there for Type=2, as the refusal cases below show.
    const CRefPtr<CMultiIndexRenderable> multi = new CMultiIndexRenderable(false);
    multi->SetPrimitiveType(OT_LINE_LIST);
    multi->SetGeometryDataType(GDT_MULTI_INDEX);
    multi->SetVertexArray({{1, 2, 3}}, true);
    multi->SetNormalArray({{0, 0, 1}});
    EXPECT_EQ(Text(*multi),
              "Type=2 EnPrimitiveType=2 GeometryDataType=1 Indexs{count=0 }  Vertexs{count=1 1.000 "
              "2.000 3.000 }  Normals{count=1 0.000 0.000 1.000 } ")
        << "a multi-index renderable always writes its index list";

    const CRefPtr<CStreamRenderable> empty = new CStreamRenderable(false);
    // A stream without geometry still carries four opening commands. The builder tests skip the
    // same number before they compare command codes.
    EXPECT_EQ(Text(*empty), "Type=3 cmd=15 cmd=17 deptest=1 cmd=21 cmd=2 factor=1.000");

    const CRefPtr<test::CTestStream> stream = new test::CTestStream;
    // Turning depth testing off shows twice in the head below: cmd=14 where the empty stream has
    // cmd=15, and deptest=0 where it has deptest=1.
    stream->SetDepthTestEnabled(false);
    stream->AddColor(CColor(10, 20, 30, 255));
    stream->AddHighLightColor(CColor(1, 1, 1, 255));
    // The call takes the factor first, but the text gives the pattern first and in decimal: 0x0F0F
    // is 15 * 256 + 15 = 3855.
    stream->AddLineStipple(2, 0x0F0F);
    stream->AddPrimitiveData({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {2, 1, 0}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}, {});
    // Both expectations share head and tail, because highlighting may change just the colour
    // command between them.
    const std::string tail = " cmd=4 pattern=3855 factor=2 cmd=37 Indexs{count=3 2 1 0 }  cmd=38 ves_position "
                             "ves_normal cmd=39 Vertexs{count=3 0.000 0.000 0.000 1.000 0.000 0.000 0.000 1.000 "
                             "0.000 }  Normals{count=3 0.000 0.000 1.000 0.000 0.000 1.000 0.000 0.000 1.000 } ";
    const std::string head = "Type=3 cmd=14 cmd=17 deptest=0 cmd=21 cmd=2 factor=1.000";
    EXPECT_EQ(Text(*stream), head + " cmd=1 color=" + std::to_string(CColor(10, 20, 30, 255).ToInteger()) + tail);
    // The highlighted state comes from the node, not from the stream. Before the flag is set the
    // text holds cmd=1 and leaves the highlight colour out; afterwards it holds cmd=13 and leaves
    // the plain colour out.
    const CRefPtr<CVisualNode> node = new CVisualNode;
    node->AddRenderable(stream.get());
    node->AddFlag(SNF_NO_RENDER_COMBINE); // the flag that also draws a node highlighted
    EXPECT_EQ(Text(*stream), head + " cmd=13 color=" + std::to_string(CColor(1, 1, 1, 255).ToInteger()) + tail)
        << "highlighted: the highlight colours instead of the colours";
    node->RemoveAll();
}

/// Writes and reads a position with a fraction and four digits before the point.
void RoundTripAPosition()
{
    // The type is 1 although none is set, so a new CPrimitiveRenderable counts as a point list. A
    // locale that leaked into the writer would give 1234,500 or, with digit grouping, 1.234,500,
    // and the comparison would fail.
    const std::string expected = "Type=1 EnPrimitiveType=1 Vertexs{count=1 1234.500 2.000 3.000 } ";
    const CRefPtr<CPrimitiveRenderable> point = new CPrimitiveRenderable(false);
    // 1234.5 is exact in binary and fits into three decimals, so the position read back can be
    // compared with == and no tolerance.
    point->SetVertexArray({{1234.5f, 2, 3}}, true);
    EXPECT_EQ(Text(*point), expected);
    const CRefPtr<CRenderable> back = Load(expected);
    // A fatal failure returns from this function, not from the calling test. Both callers end
    // right after the call, so nothing goes on to use a null pointer.
    ASSERT_NE(back, nullptr);
    std::vector<CVec3f> positions;
    // The static cast relies on Type=1 in the text, which makes the reader build a
    // CPrimitiveRenderable.
    static_cast<CPrimitiveRenderable*>(back.get())->GetVertexArray(positions);
    EXPECT_EQ(positions, std::vector<CVec3f>{CVec3f(1234.5f, 2, 3)});
}

TEST_F(RenderableText, NumbersIgnoreTheGlobalStreamLocale)
{
    // A standard stream takes over the global C++ locale when it is constructed, so the guard must
    // be in place before the text is written and live until it has been read back.
    const test::CCommaStreamLocale comma;
    RoundTripAPosition();
}

TEST_F(RenderableText, NumbersIgnoreTheCLocale)
{
    const test::CCommaCLocale comma;
    // The C locale, which steers functions such as printf and strtod, is separate from the stream
    // locale. Where no comma locale can be set, the test is skipped, since passing would prove
    // nothing.
    if (!comma.Active())
        GTEST_SKIP() << test::c_NoCommaCLocale;
    RoundTripAPosition();
}

TEST_F(RenderableText, ReadersBuildWhatTheTextSays)
{
    // Lists and material are optional: the type alone makes a valid renderable, with no vertices
    // and a null state set rather than an empty one.
    const CRefPtr<CRenderable> bare = Load("Type=1 EnPrimitiveType=2");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->PrimitiveType(), OT_LINE_LIST);
    EXPECT_EQ(bare->GetVertexCount(), 0u);
    EXPECT_EQ(bare->GetStateSet(), nullptr);

    // Colours in the text make the reader create a state set. It also takes numbers the writer
    // would not produce, such as 0.0004 and a bare 0.
    const CRefPtr<CRenderable> material =
        Load("Type=1 EnPrimitiveType=5 ambient( 7 ) diffuse( " + std::to_string(CColor(0, 255, 0, 255).ToInteger()) +
             " ) specular( 9 ) Vertexs{count=1 0.0004 0 0 } ");
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material->GetStateSet(), nullptr);
    EXPECT_EQ(material->GetStateSet()->GetDiffuse(), CColor(0, 255, 0, 255));
    EXPECT_EQ(material->GetStateSet()->GetFaceMode(), FM_FRONT_AND_BACK);
    // The text says 7, yet the state set must not hold it, so an ambient or specular colour chosen
    // by hand does not survive a round trip.
    EXPECT_NE(material->GetStateSet()->GetAmbient().ToInteger(), 7u) << "ambient and specular are not read";

    // An index packs two numbers, the normal in the high 16 bits and the position in the low 16:
    // 327683 is 5 * 65536 + 3, so normal 5 and position 3, and 65537 is normal 1 and position 1.
    // The normals may therefore outnumber the positions, here six to four.
    const CRefPtr<CRenderable> multi =
        Load("Type=2 EnPrimitiveType=5 GeometryDataType=1 Indexs{count=3 327683 0 65537 }  Vertexs{count=4 0 0 0 "
             "1 0 0 0 1 0 3 3 3 }  Normals{count=6 0 0 1 0 1 0 1 0 0 0 0 -1 1 1 1 -1 0 0 } ");
    ASSERT_NE(multi, nullptr);
    auto* typed = dynamic_cast<CMultiIndexRenderable*>(multi.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetGeometryDataType(), GDT_MULTI_INDEX);
    EXPECT_EQ(typed->ComputeBoundingBoxImpl().Max, CVec3f(3, 3, 3)) << "index (5 << 16) | 3 reaches position 3";

    // A record without normals followed by one with: each keeps its own lists.
    const CRefPtr<CRenderable> stream = Load("Type=3 cmd=15 cmd=17 deptest=1 cmd=21 cmd=2 factor=1.000 cmd=38 "
                                             "ves_position cmd=39 Vertexs{count=1 1 2 3 }  cmd=12 primitiveType=1 "
                                             "cmd=38 ves_position ves_normal cmd=39 Vertexs{count=2 4 5 6 7 8 9 }  "
                                             "Normals{count=2 0 0 1 0 0 1 } cmd=5");
    ASSERT_NE(stream, nullptr);
    // The count runs over both records, 1 + 2, and each record has a vertex buffer binding of its
    // own.
    EXPECT_EQ(stream->GetVertexCount(), 3u);
    EXPECT_EQ(static_cast<CStreamRenderable*>(stream.get())->GetVertexBufferBindingNum(), 2u);
    const std::string back = Text(*stream);
    // The searched text runs from the first record's positions straight into cmd=12, so normals
    // carried over from the second record would break the match.
    EXPECT_NE(back.find("cmd=39 Vertexs{count=1 1.000 2.000 3.000 }  cmd=12"), std::string::npos) << back;
    EXPECT_NE(back.find("cmd=5"), std::string::npos) << "read to its end";
}

TEST_F(RenderableText, WriteReadWriteIsAFixedPointForEveryKind)
{
    for (const test::CRenderableKindCase& c : test::RenderableKindCases()) {
        SCOPED_TRACE(c.name);
        const CRefPtr<CRenderable> original = c.make();
        // The first text is the reference, not the original object, since writing rounds to three
        // decimals. Reading that text and writing it again must lose nothing more.
        const std::string first = Text(*original);
        const CRefPtr<CRenderable> read = Load(first);
        ASSERT_NE(read, nullptr) << first;
        EXPECT_EQ(Text(*read), first);
        EXPECT_EQ(read->GetVertexCount(), original->GetVertexCount());
        // Comparing the boxes exactly asks for kinds whose extents survive three decimals; a
        // corner at 0.0004 would read back as 0 and fail here.
        EXPECT_EQ(read->ComputeBoundingBoxImpl().Min, original->ComputeBoundingBoxImpl().Min);
        EXPECT_EQ(read->ComputeBoundingBoxImpl().Max, original->ComputeBoundingBoxImpl().Max);
    }
    EXPECT_TRUE(m_logs.Entries().empty());
}

TEST_F(RenderableText, TheFileHoldsTheTextAndItsNul)
{
    const test::CTempDir folder;
    const CRefPtr<CPrimitiveRenderable> point = new CPrimitiveRenderable(false);
    point->SetVertexArray({{1, 2, 3}}, true);
    const std::string text = Text(*point);
    const std::string path = (folder.Path() / "point.txt").string();
    // The file starts out far longer than the text, 5000 bytes against 61 characters and a NUL, so
    // a write that did not truncate would leave x characters behind.
    folder.WriteFile("point.txt", std::string(5000, 'x'));
    point->DataStringToFile(path.c_str());
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep this line from being parsed as a function declaration. The
    // iterators copy raw bytes, the NUL included.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, text + std::string(1, '\0')) << "n + 1 bytes, the file emptied first";
    const CRefPtr<CRenderable> back = Load(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Text(*back), text);

    // A path into a folder that does not exist must neither throw nor create the folder.
    point->DataStringToFile((folder.Path() / "missing" / "x.txt").string().c_str());
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "missing"));
    const CRefPtr<CRenderable> reference = new CRefRenderable(point.get());
    EXPECT_EQ(reference->DataString(), nullptr) << "kinds without a text form";
}

TEST_F(RenderableText, DamagedAndHostileTextsAreRefusedWithTheirPlace)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* message; // null: refused without a log entry (not a renderable text)
    };
    // Two billion still fits a 32-bit int, whose limit is 2147483647, so this count is a valid
    // number and has to be refused by comparing it with the characters left. The count 99999999999
    // in the next case already fails as a number.
    const std::string huge = std::to_string(2000000000);
    // Places count from 0: "Type=1 EnPrimitiveType=" has 23 characters, so the missing number is
    // at 23. A bad index is reported at its list, 25 in the triangle text, not at the number, as
    // the positions it is checked against follow later. In the multi-index case 65536 means normal
    // 1 and position 0, and with a single normal, number 1 does not exist.
    const Case cases[] = {
        {"no kind", "EnPrimitiveType=1", nullptr},
        {"kind 4", "Type=4 EnPrimitiveType=1", nullptr},
        {"lower-case start", "type=1 EnPrimitiveType=1", nullptr},
        {"no number after the start", "Type=x", nullptr},
        {"primitive type missing", "Type=1 EnPrimitiveType=", "at character 23: a whole number expected"},
        {"no primitive type 4", "Type=1 EnPrimitiveType=4", "no primitive type 4"},
        {"short list", "Type=1 EnPrimitiveType=1 Vertexs{count=2 1.000 2.000 3.000 4.000 } ",
         "a finite number expected"},
        {"longer list", "Type=1 EnPrimitiveType=1 Vertexs{count=1 1 2 3 4 5 6 } ", "more elements than its count"},
        {"negative count", "Type=1 EnPrimitiveType=1 Vertexs{count=-1 } ", "a negative count"},
        {"huge count", "Type=1 EnPrimitiveType=1 Indexs{count=" + huge + " 0 } ", "the rest of the text cannot hold"},
        {"count beyond int", "Type=1 EnPrimitiveType=1 Indexs{count=99999999999 0 } ", "out of range"},
        {"index beyond the positions",
         "Type=1 EnPrimitiveType=5 Indexs{count=3 0 1 3 }  Vertexs{count=3 0 0 0 1 0 0 0 1 0 } ",
         "at character 25: index 3 names no position (there are 3)"},
        {"negative index", "Type=1 EnPrimitiveType=5 Indexs{count=1 -1 } ", "a negative index"},
        {"fewer colours than positions", "Type=1 EnPrimitiveType=1 Vertexs{count=2 0 0 0 1 1 1 }  Colors{count=1 5 } ",
         "fewer colours than positions"},
        {"not a number", "Type=1 EnPrimitiveType=1 Vertexs{count=1 nan 0 0 } ", "a finite number expected"},
        {"unknown item", "Type=1 EnPrimitiveType=1 Texture{count=0 } ", "an item of a primitive renderable"},
        {"second item", "Type=1 EnPrimitiveType=1 Vertexs{count=0 }  Vertexs{count=0 } ", "a second"},
        {"truncated", "Type=1 EnPrimitiveType=1 Vertexs{count=2 0 0 0 1 1", "the rest of the text cannot hold"},
        {"truncated material", "Type=1 EnPrimitiveType=1 ambient( 1 ) diffuse( 2", "\")\" expected"},
        {"multi-index normal half beyond the normals",
         "Type=2 EnPrimitiveType=5 GeometryDataType=1 Indexs{count=1 65536 }  Vertexs{count=1 0 0 0 }  "
         "Normals{count=1 0 0 1 } ",
         "names no position or no normal"},
        {"geometry type missing", "Type=2 EnPrimitiveType=5", "\"GeometryDataType=\" expected"},
        {"stream index beyond its record",
         "Type=3 cmd=15 cmd=37 Indexs{count=2 0 5 }  cmd=38 ves_position cmd=39 Vertexs{count=1 0 0 0 } ",
         "at character 20: index 5 names no position of the record (there are 1)"},
        {"stream face mode 9", "Type=3 cmd=7 facemode=9", "no face mode 9"},
        {"stream blend factor", "Type=3 cmd=20 sourceFactor=11 destFactor=0 operation=0", "no blend factor 11"},
        {"stream key missing", "Type=3 cmd=3 pointsize=1", "\"linewidth=\" expected"},
        {"stream junk between commands", "Type=3 cmd=5 garbage cmd=6", "\"cmd=\" expected"},
        {"stream normals short", "Type=3 cmd=39 Vertexs{count=2 0 0 0 1 1 1 }  Normals{count=1 0 0 1 } ",
         "fewer normals than positions"},
        {"stream truncated", "Type=3 cmd=39 Vertexs{count=2 0 0 0 1 1", "the rest of the text cannot hold"},
    };
    // Taken before the loop and compared after it, the live count would show a half-built stream
    // left behind by one of the cases.
    const int streams = CStreamRenderable::s_nStreamRenderableCount;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the entry of an earlier case would still be counted below and be read as
        // entry 0.
        m_logs.Clear();
        EXPECT_EQ(Load(c.text), nullptr);
        if (!c.message) {
            EXPECT_TRUE(m_logs.Entries().empty());
            continue;
        }
        // This check has to be fatal, because entry 0 is read next.
        ASSERT_EQ(m_logs.Entries().size(), 1u);
        const std::wstring& logged = m_logs.Entries()[0].message;
        // Searching backwards from position 0 can match at the very start alone, so this tests how
        // the message begins.
        EXPECT_EQ(logged.rfind(L"Renderable text refused at character ", 0), 0u);
        // Widening char by char is enough here, because the expected fragments are plain ASCII.
        EXPECT_NE(logged.find(std::wstring(c.message, c.message + std::strlen(c.message))), std::wstring::npos)
            << std::string(logged.begin(), logged.end());
        EXPECT_EQ(m_logs.Entries()[0].level, LL_FAILED_OPERATION);
    }
    EXPECT_EQ(CStreamRenderable::s_nStreamRenderableCount, streams) << "a refused stream text builds nothing";
}

} // namespace
} // namespace kbe
