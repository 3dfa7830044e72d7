// The renderable text format: one line of items per renderable, written by DataString and
// read back by the LoadDataString readers. Numbers are written with std::to_chars and read
// with std::from_chars, so the text is the same in every locale. The readers take the text as
// outside input: every number, count and index is checked against the rest of the text, a
// sane limit and the lists it names before anything is built, and a refused text is logged
// with the character at which it went wrong.

#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStreamRenderable.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>
#include <Brannick/GVertexIndexData.h>

#include "Resources/GBufferAccess.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace kbe {

namespace {

// ---- Writing ---------------------------------------------------------------------------------

class CTextWriter
{
public:
    // Each operator appends and returns the writer, so an item is written as one chain.
    CTextWriter& operator<<(std::string_view text)
    {
        m_text.append(text);
        return *this;
    }
    // Callers cast sizes to one of these two widths; a 64-bit size would be ambiguous between the
    // integer and float overloads.
    CTextWriter& operator<<(std::uint32_t value) { return Number(value); }
    CTextWriter& operator<<(std::int32_t value) { return Number(value); }
    /// Three decimals, as "%.3f" of the float widened to double.
    CTextWriter& operator<<(float value)
    {
        // The largest float has 39 digits before the point; with sign, point and three decimals
        // that is 44 characters. So 1.5 becomes "1.500" and 0.0004 becomes "0.000".
        char digits[64];
        const auto end = std::to_chars(digits, digits + sizeof digits, double(value), std::chars_format::fixed, 3);
        // Should the conversion fail, the range is empty and nothing is appended.
        m_text.append(digits, end.ec == std::errc() ? end.ptr : digits);
        return *this;
    }

    /// The text as a new NUL-terminated array.
    char* Release() const
    {
        // The caller owns the array and frees it with delete[], as DataStringToFile does through
        // its unique_ptr.
        char* text = new char[m_text.size() + 1];
        std::memcpy(text, m_text.c_str(), m_text.size() + 1);
        return text;
    }

private:
    template <class T>
    CTextWriter& Number(T value)
    {
        // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
        // room and its error code is not looked at.
        char digits[16];
        m_text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
        return *this;
    }

    std::string m_text;
};

// The writers and readers share these keys, and their spelling is part of the format. Each runs up
// to the count, so once a key is accepted the cursor stands on the number.
constexpr std::string_view c_indexKey = "Indexs{count=";
constexpr std::string_view c_vertexKey = "Vertexs{count=";
constexpr std::string_view c_normalKey = "Normals{count=";
constexpr std::string_view c_colourKey = "Colors{count=";

/// A list item as ReadList takes it back: the key, the count, the elements, the closing brace.
template <class T, class WriteOne>
void WriteList(CTextWriter& out, std::string_view key, const std::vector<T>& values, WriteOne&& writeOne)
{
    // Indices 3 and 7 come out as " Indexs{count=2 3 7 } ". The space before each element is
    // counted on by the readers' minimum lengths.
    out << " " << key << std::int32_t(values.size());
    for (const T& value : values)
        writeOne(value);
    out << " } ";
}

// asSigned must match what the reader of the same text passes to ReadIndexList. A multi-index
// value with its top bit set, such as 2147483648, would come out negative when signed and then be
// refused.
void WriteIndexList(CTextWriter& out, const std::vector<unsigned>& indices, bool asSigned)
{
    WriteList(out, c_indexKey, indices, [&](unsigned index) {
        if (asSigned)
            out << " " << std::int32_t(index);
        else
            out << " " << std::uint32_t(index);
    });
}

void WriteVec3List(CTextWriter& out, std::string_view key, const std::vector<CVec3<float>>& values)
{
    WriteList(out, key, values, [&](const CVec3<float>& v) { out << " " << v.x << " " << v.y << " " << v.z; });
}

/// Type=1 and Type=2 after their first item: material, indices, positions, normals, colours.
void WritePrimitiveItems(CTextWriter& out, const CPrimitiveRenderable& renderable, bool indexListAlways)
{
    if (const CStateSet* states = renderable.GetStateSet())
        out << " ambient( " << states->GetAmbient().ToInteger() << " ) diffuse( " << states->GetDiffuse().ToInteger()
            << " ) specular( " << states->GetSpecular().ToInteger() << " )";
    // Only a plain primitive renderable asks its operation: a multi-index one would expand.
    bool indexed = indexListAlways;
    if (!indexed) {
        CRenderOperation operation;
        renderable.GetRenderOperation(operation);
        // An operation that draws without indices gets no index item at all.
        indexed = operation.useIndexes;
    }
    if (indexed) {
        std::vector<unsigned> indices;
        renderable.GetIndexArray(indices);
        // Plain data is written signed, multi-index data unsigned, as the two LoadDataString
        // readers expect.
        WriteIndexList(out, indices, !indexListAlways);
    }
    std::vector<CVec3<float>> vectors;
    renderable.GetVertexArray(vectors);
    if (!vectors.empty())
        WriteVec3List(out, c_vertexKey, vectors);
    // The vector still holds the positions here; the code relies on GetNormalArray to replace
    // them, or they would be written as normals.
    renderable.GetNormalArray(vectors);
    if (!vectors.empty())
        WriteVec3List(out, c_normalKey, vectors);
    std::vector<CColor> colours;
    renderable.GetColorArray(colours);
    // A colour is one packed integer, which CColor::FromInteger takes back.
    if (!colours.empty())
        WriteList(out, c_colourKey, colours, [&](const CColor& colour) { out << " " << colour.ToInteger(); });
}

/// Runs the writer; null when memory runs out (a text with items missing would read back as
/// another renderable).
template <class Write>
char* WriteText(Write&& write)
{
    try {
        CTextWriter out;
        write(out);
        // Inside the try because the copy allocates too.
        return out.Release();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// ---- Reading ---------------------------------------------------------------------------------

/// Lists longer than this are refused whatever the text's length.
constexpr std::int64_t c_maxListCount = std::int64_t(1) << 26;

// Not derived from std::exception: ReadText catches it by this type, so every reader that can
// throw it has to run inside ReadText.
struct CTextError
{
    // Counted from 0 at the start of the text.
    std::size_t at;
    std::string what;
};

/// A cursor over the text up to its NUL. Every read either succeeds or throws CTextError
/// naming the character where it failed.
class CTextScanner
{
public:
    // Null reads as an empty text, so the first Expect refuses it. The text is viewed, not copied,
    // and must outlive the scanner.
    explicit CTextScanner(const char* text) : m_text(text ? text : "") { }

    // Names the cursor's place. Failed reads do not step over what they refused, so a bad number
    // is reported at its first character.
    [[noreturn]] void Fail(const std::string& what) const { throw CTextError{m_at, what}; }
    std::size_t At() const { return m_at; }
    // Cannot wrap below zero: the cursor moves only over characters already found in the text.
    std::size_t Remaining() const { return m_text.size() - m_at; }

    void SkipSpaces()
    {
        while (m_at < m_text.size() && IsSpace(m_text[m_at]))
            ++m_at;
    }
    // Steps over trailing spaces first, since each list is written with a space after its brace.
    bool AtEnd()
    {
        SkipSpaces();
        return m_at >= m_text.size();
    }
    /// Whether the word follows (after spaces); steps over it when it does.
    bool Accept(std::string_view word)
    {
        // The spaces stay skipped even when the word does not follow, so a chain of Accept calls
        // tries each word at the same place.
        SkipSpaces();
        // Compares a prefix only, so "cmd=" is accepted with its number directly behind it. Near
        // the end substr returns fewer characters, which then do not match.
        if (m_text.substr(m_at, word.size()) != word)
            return false;
        m_at += word.size();
        return true;
    }
    void Expect(std::string_view word)
    {
        if (!Accept(word))
            Fail("\"" + std::string(word) + "\" expected");
    }

    // Both read through the 64-bit Integer and narrow only after its range check, so the casts
    // lose nothing.
    std::int32_t Signed() { return std::int32_t(Integer(std::numeric_limits<std::int32_t>::min(), INT32_MAX)); }
    std::uint32_t Unsigned() { return std::uint32_t(Integer(0, UINT32_MAX)); }
    float Float()
    {
        SkipSpaces();
        float value = 0.0f;
        const char* first = m_text.data() + m_at;
        const auto [end, error] = std::from_chars(first, m_text.data() + m_text.size(), value);
        // from_chars also takes "inf" and "nan", which must not get into coordinates or sizes,
        // hence the second test.
        if (error != std::errc() || !std::isfinite(value))
            Fail("a finite number expected");
        // The cursor moves only after the number has passed both tests.
        m_at += std::size_t(end - first);
        return value;
    }
    /// A count of elements that each take at least `minimum` characters of the text.
    std::size_t Count(std::size_t minimum)
    {
        const std::int32_t count = Signed();
        if (count < 0)
            Fail("a negative count");
        // The fixed limit comes first and keeps the product small. The second test ties the count
        // to the text: 1000 vectors at 6 characters each need 6000 characters left, so a short
        // text cannot ask for a large allocation.
        if (count > c_maxListCount || std::size_t(count) * minimum > Remaining())
            Fail("a count of " + std::to_string(count) + " that the rest of the text cannot hold");
        return std::size_t(count);
    }

private:
    // A fixed set, because std::isspace depends on the locale and is undefined for negative char
    // values.
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    std::int64_t Integer(std::int64_t lowest, std::int64_t highest)
    {
        SkipSpaces();
        std::int64_t value = 0;
        const char* first = m_text.data() + m_at;
        // Parsing as signed 64-bit lets "-1" or 4294967296 be read and then refused as out of
        // range for a 32-bit caller; text that does not fit 64 bits fails as no whole number.
        const auto [end, error] = std::from_chars(first, m_text.data() + m_text.size(), value);
        if (error != std::errc())
            Fail("a whole number expected");
        if (value < lowest || value > highest)
            Fail("the number " + std::to_string(value) + " is out of range");
        m_at += std::size_t(end - first);
        return value;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

/// A list after its key: the count, exactly that many elements, the closing brace.
template <class T, class ReadOne>
std::vector<T> ReadList(CTextScanner& in, std::size_t minimumPerElement, ReadOne&& readOne)
{
    const std::size_t count = in.Count(minimumPerElement);
    std::vector<T> values;
    // Count has already bounded this against the text's length.
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(readOne());
    // With all counted elements read, anything but the brace is surplus. A list with too few fails
    // earlier, when readOne meets the brace in place of a number.
    if (!in.Accept("}"))
        in.Fail("the list holds more elements than its count of " + std::to_string(count));
    return values;
}

std::vector<unsigned> ReadIndexList(CTextScanner& in, bool asSigned)
{
    // An index takes at least two characters, a space and a digit.
    return ReadList<unsigned>(in, 2, [&] {
        if (!asSigned)
            return in.Unsigned();
        const std::int32_t index = in.Signed();
        // Without this, -1 would turn into the index 4294967295.
        if (index < 0)
            in.Fail("a negative index");
        return unsigned(index);
    });
}

std::vector<CVec3<float>> ReadVec3List(CTextScanner& in)
{
    // Three numbers of at least a space and a digit each make 6 characters.
    return ReadList<CVec3<float>>(in, 6, [&] {
        CVec3<float> v;
        // Separate statements fix the order x, y, z; as arguments of one call the reads could run
        // in any order.
        v.x = in.Float();
        v.y = in.Float();
        v.z = in.Float();
        return v;
    });
}

bool IsPrimitiveType(std::int32_t type)
{
    // A trial call with a count of 0: the return value tells whether the type is known, and the
    // counts are thrown away. The accepted types thus follow AddPrimitiveCounts.
    PrimitiveCounts ignored;
    return AddPrimitiveCounts(EnPrimitiveType(type), 0, ignored);
}

/// An enumeration value read from the text, refused outside first to last.
template <class E>
E ReadCode(CTextScanner& in, std::int32_t first, std::int32_t last, const char* what)
{
    // Compared as an integer before the cast, so no enumeration variable holds a refused value.
    // Both bounds are accepted, and so is each number between them.
    const std::int32_t value = in.Signed();
    if (value < first || value > last)
        in.Fail(std::string("no ") + what + " " + std::to_string(value));
    return E(value);
}

EnPrimitiveType ReadPrimitiveType(CTextScanner& in)
{
    const std::int32_t value = in.Signed();
    if (!IsPrimitiveType(value))
        in.Fail("no primitive type " + std::to_string(value));
    return EnPrimitiveType(value);
}

/// The items of a Type=1 or Type=2 text after its first one, each at most once.
struct CPrimitiveItems
{
    // A flag of its own, since a diffuse value of 0 is a colour too and cannot mean that the item
    // is missing.
    bool material = false;
    std::uint32_t diffuse = 0;
    std::vector<unsigned> indices;
    std::vector<CVec3<float>> positions;
    std::vector<CVec3<float>> normals;
    std::vector<CColor> colours;
    // Where the lists began, for the checks that run after the whole text is read and the cursor
    // has left them.
    std::size_t indicesAt = 0;
    std::size_t normalsAt = 0;
    std::size_t coloursAt = 0;
};

// Takes the items in any order and checks only their form; whether they fit together is left to
// CheckPlainData and CheckMultiIndexData.
CPrimitiveItems ReadPrimitiveItems(CTextScanner& in, bool signedIndices)
{
    CPrimitiveItems items;
    bool seen[5] = {};
    const auto once = [&](int item, std::string_view name) {
        // A second list would otherwise silently replace the first, leaving the recorded positions
        // and the data at odds.
        if (seen[item])
            in.Fail("a second \"" + std::string(name) + "\" item");
        seen[item] = true;
    };
    while (!in.AtEnd()) {
        // AtEnd has just skipped the spaces, so this is the item's first character.
        const std::size_t at = in.At();
        if (in.Accept("ambient(")) {
            once(0, "ambient(");
            // Ambient and specular must be there and be valid numbers, but their values are
            // dropped; only diffuse is kept.
            in.Unsigned();
            in.Expect(")");
            in.Expect("diffuse(");
            items.diffuse = in.Unsigned();
            in.Expect(")");
            in.Expect("specular(");
            in.Unsigned();
            in.Expect(")");
            items.material = true;
        } else if (in.Accept(c_indexKey)) {
            once(1, c_indexKey);
            items.indicesAt = at;
            items.indices = ReadIndexList(in, signedIndices);
        } else if (in.Accept(c_vertexKey)) {
            once(2, c_vertexKey);
            items.positions = ReadVec3List(in);
        } else if (in.Accept(c_normalKey)) {
            once(3, c_normalKey);
            items.normalsAt = at;
            items.normals = ReadVec3List(in);
        } else if (in.Accept(c_colourKey)) {
            once(4, c_colourKey);
            items.coloursAt = at;
            items.colours = ReadList<CColor>(in, 2, [&] { return CColor::FromInteger(in.Unsigned()); });
        } else {
            // Unknown words cannot be skipped, as nothing tells where they end.
            in.Fail("an item of a primitive renderable expected");
        }
    }
    return items;
}

// For faults found when the cursor is already past the place to report.
[[noreturn]] void FailAt(std::size_t at, const std::string& what)
{
    throw CTextError{at, what};
}

/// Plain data is drawn indexed into its positions, with the other attributes read per vertex.
void CheckPlainData(const CPrimitiveItems& items)
{
    const std::size_t n = items.positions.size();
    // With 4 positions the indices 0 to 3 pass and 4 is refused; with no positions any index is
    // refused.
    for (const unsigned index : items.indices)
        if (index >= n)
            FailAt(items.indicesAt,
                   "index " + std::to_string(index) + " names no position (there are " + std::to_string(n) + ")");
    // No normals at all is fine, and surplus ones are let through; a shorter list would leave the
    // last positions without a normal.
    if (!items.normals.empty() && items.normals.size() < n)
        FailAt(items.normalsAt, "fewer normals than positions");
    if (!items.colours.empty() && items.colours.size() < n)
        FailAt(items.coloursAt, "fewer colours than positions");
}

/// Multi-index data: each index's low half names a position, its high half a normal.
void CheckMultiIndexData(const CPrimitiveItems& items)
{
    // Index 131077 is 0x00020005: position 5 and normal 2, so it needs at least 6 positions and 3
    // normals.
    for (const unsigned index : items.indices)
        if ((index & 0xFFFFu) >= items.positions.size() || (index >> 16) >= items.normals.size())
            FailAt(items.indicesAt, "index " + std::to_string(index) + " names no position or no normal");
}

// Checks nothing itself, so the caller has to run the check for its kind of data first. Empty
// lists are not set and leave the renderable as constructed.
void ApplyPrimitiveItems(CPrimitiveRenderable& renderable, const CPrimitiveItems& items)
{
    if (items.material) {
        CStateSet* states = renderable.GetOrCreateStateSet();
        states->SetDiffuse(CColor::FromInteger(items.diffuse));
        // These texts carry no face mode, so a renderable with a material is given both sides.
        states->SetFaceMode(FM_FRONT_AND_BACK);
    }
    if (!items.indices.empty())
        renderable.SetIndexArray(items.indices, true);
    if (!items.positions.empty())
        renderable.SetVertexArray(items.positions, true);
    if (!items.normals.empty())
        renderable.SetNormalArray(items.normals);
    if (!items.colours.empty())
        renderable.SetColorArray(items.colours);
}

void LogRefusal(const CTextError& error)
{
    CSingleton<CLogManager>::GetInstance().Log(
        "Renderable text refused at character " + std::to_string(error.at) + ": " + error.what, LL_FAILED_OPERATION);
}

/// Runs a reader; null, logged, for a text it refuses.
template <class Read>
CRenderable* ReadText(Read&& read)
{
    // Both failures end in null, so callers of LoadDataString need no handler for them. Other
    // exceptions pass through.
    try {
        return read();
    } catch (const CTextError& error) {
        LogRefusal(error);
    } catch (const std::bad_alloc&) {
        // Running out of memory has no place in the text, so the message names character 0.
        LogRefusal({0, "not enough memory"});
    }
    return nullptr;
}

} // namespace

// ---- Dispatch and files ----------------------------------------------------------------------

void CRenderable::DataStringToFile(const char* path) const
{
    const std::unique_ptr<char[]> text(DataString());
    // Returning before the file is opened leaves an existing file as it was when no text could be
    // made.
    if (!text)
        return;
    // Binary mode keeps the bytes unchanged where text mode would translate line ends. A null path
    // opens nothing.
    if (std::FILE* file = path ? std::fopen(path, "wb") : nullptr) {
        // The terminating NUL is written too, so the file's bytes can be handed to LoadDataStr as
        // they are.
        std::fwrite(text.get(), 1, std::strlen(text.get()) + 1, file);
        std::fclose(file);
    }
}

CRenderable* CRenderable::LoadDataStr(const char* text)
{
    // The text must begin with the word itself: leading spaces, which the scanner would skip, are
    // not accepted here.
    if (!text || std::strncmp(text, "Type=", 5) != 0)
        return nullptr;
    std::int32_t kind = 0;
    const char* end = text + std::strlen(text);
    // Reads the whole number, so "Type=12" is kind 12 and ends in the default case, not in kind 1.
    if (std::from_chars(text + 5, end, kind).ec != std::errc())
        return nullptr;
    // The chosen reader gets the text from its start and parses "Type=" again. An unknown kind
    // gives null without a log entry.
    switch (kind) {
    case 1:
        return CPrimitiveRenderable::LoadDataString(text);
    case 2:
        return CMultiIndexRenderable::LoadDataString(text);
    case 3:
        return CStreamRenderable::LoadDataString(text);
    default:
        return nullptr;
    }
}

// ---- Type=1 and Type=2 -----------------------------------------------------------------------

char* CPrimitiveRenderable::DataString() const
{
    return WriteText([this](CTextWriter& out) {
        out << "Type=1 EnPrimitiveType=" << std::uint32_t(PrimitiveType());
        // False lets the operation decide whether there is an index item and writes the indices
        // signed.
        WritePrimitiveItems(out, *this, false);
    });
}

CRenderable* CPrimitiveRenderable::LoadDataString(const char* text)
{
    return ReadText([text]() -> CRenderable* {
        CTextScanner in(text);
        in.Expect("Type=");
        // The number is stepped over, not compared: calling this reader directly accepts any type
        // number.
        in.Signed();
        in.Expect("EnPrimitiveType=");
        const EnPrimitiveType type = ReadPrimitiveType(in);
        const CPrimitiveItems items = ReadPrimitiveItems(in, true);
        // Done before the renderable exists, so a refused text builds nothing.
        CheckPlainData(items);
        CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable(false);
        renderable->SetPrimitiveType(type);
        ApplyPrimitiveItems(*renderable, items);
        // Hands the object on to the caller; until here the local pointer frees it if a setter
        // throws.
        return renderable.release();
    });
}

char* CMultiIndexRenderable::DataString() const
{
    return WriteText([this](CTextWriter& out) {
        out << "Type=2 EnPrimitiveType=" << std::uint32_t(PrimitiveType())
            << " GeometryDataType=" << std::uint32_t(GetGeometryDataType());
        WritePrimitiveItems(out, *this, true);
    });
}

CRenderable* CMultiIndexRenderable::LoadDataString(const char* text)
{
    return ReadText([text]() -> CRenderable* {
        CTextScanner in(text);
        in.Expect("Type=");
        in.Signed();
        in.Expect("EnPrimitiveType=");
        const EnPrimitiveType type = ReadPrimitiveType(in);
        in.Expect("GeometryDataType=");
        const std::int32_t geometry = in.Signed();
        // Only negative values are refused; which list check applies is decided below from the
        // value.
        if (geometry < 0)
            in.Fail("no geometry data type " + std::to_string(geometry));
        // Unsigned, because a normal number of 32768 or more in the high half sets the top bit.
        const CPrimitiveItems items = ReadPrimitiveItems(in, false);
        // Other types draw nothing, and a change of type clears the data.
        if (geometry == GDT_PRIMITIVE)
            CheckPlainData(items);
        else if (geometry == GDT_MULTI_INDEX)
            CheckMultiIndexData(items);
        CRefPtr<CMultiIndexRenderable> renderable = new CMultiIndexRenderable(false);
        renderable->SetPrimitiveType(type);
        // Has to come before the items are applied, or the change of type would clear them again.
        renderable->SetGeometryDataType(EnGeometryDataType(geometry));
        ApplyPrimitiveItems(*renderable, items);
        return renderable.release();
    });
}

// ---- Type=3 ----------------------------------------------------------------------------------

namespace {

/// The elements of a record's attribute as the stream writers lay them out (one buffer per
/// attribute); empty when the binding has no such buffer.
std::vector<CVec3<float>> ReadRecordVectors(const CVertexDeclaration& declaration, const CVertexBufferBinding& binding,
                                            EnVertexElementSemantic semantic)
{
    std::vector<CVec3<float>> values;
    const CVertexElement* element = declaration.FindElementBySemantic(semantic, 0);
    const CRefPtr<CVertexBuffer> buffer = element ? binding.GetBuffer(element->GetSource()) : CRefPtr<CVertexBuffer>();
    // The whole vector must lie within one element: with 12 bytes per vector, offset 12 fits a
    // stride of 24 but not one of 16. This keeps the copy of the last element inside the buffer. A
    // missing element has left buffer null, so it is not read here.
    if (!buffer || element->GetOffset() + sizeof(CVec3<float>) > buffer->GetElementSize())
        return values;
    bool locked = false;
    // locked carries from here to ReleaseBuffer, which is also called when no bytes came back; the
    // list is then empty.
    const unsigned char* bytes = AccessBuffer(*buffer, LO_READ_ONLY, locked);
    if (bytes) {
        values.resize(std::size_t(buffer->GetElementNum()));
        // Copied bytewise, since an interleaved attribute need not be aligned. Element 2 at stride
        // 24 and offset 12 starts at byte 60.
        for (std::size_t i = 0; i < values.size(); ++i)
            std::memcpy(&values[i], bytes + i * buffer->GetElementSize() + element->GetOffset(), sizeof values[i]);
    }
    ReleaseBuffer(*buffer, locked);
    return values;
}

std::vector<unsigned> ReadRecordIndices(const CIndexBufferData* data)
{
    std::vector<unsigned> indices;
    CIndexBuffer* buffer = data ? data->GetIndexBuffer().get() : nullptr;
    // A missing buffer gets width 0 and so leaves through the same test as an unsupported index
    // width.
    const std::uint64_t width = buffer ? buffer->GetElementSize() : 0;
    if (width != sizeof(std::uint16_t) && width != sizeof(std::uint32_t))
        return indices;
    bool locked = false;
    const unsigned char* bytes = AccessBuffer(*buffer, LO_READ_ONLY, locked);
    if (bytes) {
        indices.resize(std::size_t(buffer->GetElementNum()));
        for (std::size_t i = 0; i < indices.size(); ++i) {
            if (width == sizeof(std::uint16_t)) {
                std::uint16_t index;
                // Read through a 16-bit variable and then widened; copying two bytes straight into
                // the wider index would depend on the byte order.
                std::memcpy(&index, bytes + i * width, sizeof index);
                indices[i] = index;
            } else {
                std::memcpy(&indices[i], bytes + i * width, sizeof indices[i]);
            }
        }
    }
    ReleaseBuffer(*buffer, locked);
    return indices;
}

std::string_view SemanticKey(std::uint16_t semanticValue)
{
    // Values above VES_TEXTURE_COORDINATES are folded into it, so they all share its word. The
    // words must match those in CStreamTextReader's declaration case letter for letter, apart from
    // the leading space.
    switch (std::min<std::uint16_t>(semanticValue, VES_TEXTURE_COORDINATES)) {
    case VES_POSITION:
        return " ves_position";
    case VES_NORMAL:
        return " ves_normal";
    case VES_DIFFUSE:
        return " ves_diffus";
    case VES_TANGENT:
        return " ves_tangent";
    case VES_TEXTURE_COORDINATES:
        return " ves_texture_coordinates";
    default:
        // A semantic without a word adds nothing to the text.
        return {};
    }
}

} // namespace

char* CStreamRenderable::DataString() const
{
    return WriteText([this](CTextWriter& out) {
        out << "Type=3";
        // Picks which of the two colour commands is written; those of the other kind leave no
        // trace in the text.
        const bool highlight = IsHightLight();
        // Follows the depth test through the stream, starting as on, for the "deptest" item that
        // depth write commands carry.
        std::int32_t depthTest = 1;
        // A binding's buffers can be read only through the declaration that came before it, so the
        // latest one is remembered.
        const CVertexDeclaration* declaration = nullptr;
        CStreamCommandWalker walker(m_stream, m_streamSize);
        CStreamCommand command;
        while (walker.Next(command)) {
            const std::int32_t code = command.Code();
            // Called only by cases that write something, so a command left out leaves no lone
            // "cmd=" behind.
            const auto head = [&]() -> CTextWriter& { return out << " cmd=" << code; };
            switch (code) {
            case COMMAND_COLOR:
                if (!highlight)
                    head() << " color=" << command.Read<CColor>().ToInteger();
                break;
            case COMMAND_COLOR_HIGHLIGHT:
                if (highlight)
                    head() << " color=" << command.Read<CColor>().ToInteger();
                break;
            case COMMAND_COLOR_FACTOR:
                head() << " factor=" << command.Read<float>();
                break;
            case COMMAND_LINE_WIDTH:
                head() << " linewidth=" << command.Read<float>();
                break;
            case COMMAND_LINE_STIPPLE:
                // The text has the pattern first although the factor comes first in the command's
                // data, hence the offsets 4 and 0.
                head() << " pattern=" << command.Read<std::int32_t>(4) << " factor=" << command.Read<std::int32_t>(0);
                break;
            case COMMAND_FACE_MODE:
                head() << " facemode=" << command.Read<std::int32_t>();
                break;
            case COMMAND_POLYGON_MODE:
                head() << " polygonMode=" << command.Read<std::int32_t>();
                break;
            case COMMAND_POLYGON_OFFSET:
                head() << " factor=" << command.Read<float>(0) << " units=" << command.Read<float>(4);
                break;
            case COMMAND_ALPHA_TEST:
                head() << " fragtestfunc=" << command.Read<std::int32_t>(0) << " value=" << command.Read<float>(4);
                break;
            case COMMAND_POINT_SIZE:
                head() << " pointsize=" << command.Read<float>();
                break;
            case COMMAND_PRIMITIVE_TYPE:
                head() << " primitiveType=" << command.Read<std::int32_t>();
                break;
            case COMMAND_DEPTH_TEST_OFF:
            case COMMAND_DEPTH_TEST_ON:
                depthTest = code == COMMAND_DEPTH_TEST_ON ? 1 : 0;
                head();
                break;
            case COMMAND_DEPTH_FUNC:
                head() << " depthfunc=" << command.Read<std::int32_t>();
                break;
            case COMMAND_DEPTH_WRITE_ON:
            case COMMAND_DEPTH_WRITE_OFF:
                head() << " deptest=" << depthTest;
                break;
            case COMMAND_CLIP_PLANE:
                head() << " clipplane=" << std::int32_t(command.Read<std::uint8_t>() == 1 ? 1 : 0);
                break;
            case COMMAND_BLEND_ON:
                head() << " sourceFactor=" << command.Read<std::int32_t>(0)
                       << " destFactor=" << command.Read<std::int32_t>(4)
                       << " operation=" << command.Read<std::int32_t>(8);
                break;
            case COMMAND_LINE_SMOOTH_ON:
            case COMMAND_LINE_SMOOTH_OFF:
            case COMMAND_BLEND_OFF:
            case COMMAND_LIGHTING_ON:
            case COMMAND_LIGHTING_OFF:
            case COMMAND_TWO_SIDED_ON:
            case COMMAND_TWO_SIDED_OFF:
            case COMMAND_SHADER:
            case COMMAND_SHADER_OFF:
            case COMMAND_TEXTURE_OFF:
                head();
                break;
            case COMMAND_INDEX_DATA:
                head();
                // Unsigned, as the reader's index case expects. Indices that cannot be read give a
                // list with count 0.
                WriteIndexList(out, ReadRecordIndices(command.Pointer<CIndexBufferData>()), false);
                break;
            case COMMAND_VERTEX_DECLARATION:
                head();
                // A null pointer is remembered as well, so a binding after it writes just its
                // head.
                declaration = command.Pointer<CVertexDeclaration>();
                if (declaration)
                    for (const CVertexElement& element : declaration->GetElements())
                        out << SemanticKey(element.GetSemanticValue());
                break;
            case COMMAND_VERTEX_BINDING: {
                head();
                const CVertexBufferBinding* binding = command.Pointer<CVertexBufferBinding>();
                // Without positions the record is its head alone, which ReadRecord accepts and
                // builds nothing from.
                if (!declaration || !binding || !declaration->FindElementBySemantic(VES_POSITION, 0))
                    break;
                WriteVec3List(out, c_vertexKey, ReadRecordVectors(*declaration, *binding, VES_POSITION));
                if (declaration->FindElementBySemantic(VES_NORMAL, 0))
                    WriteVec3List(out, c_normalKey, ReadRecordVectors(*declaration, *binding, VES_NORMAL));
                break;
            }
            case COMMAND_POLYGON_STIPPLE:
                head() << " pattern=" << command.Read<std::int32_t>();
                break;
            default:
                // Texture units and codes that are no command have no text.
                break;
            }
        }
    });
}

/// Reads the commands of a Type=3 text in order. The first pass checks the whole text with
/// no renderable (target null); the second, over a checked text, builds it.
class CStreamTextReader
{
public:
    // The cursor and the pending state belong to one pass; a second pass needs a new reader.
    explicit CStreamTextReader(const char* text) : m_in(text) { }

    template <class Build>
    void Read(Build&& build)
    {
        m_in.Expect("Type=");
        m_in.Signed();
        while (!m_in.AtEnd()) {
            // Each command has to use up its own items: anything left over is refused here, which
            // also catches items behind an unknown code.
            m_in.Expect("cmd=");
            ReadCommand(m_in.Signed(), build);
        }
    }

    CTextScanner& In() { return m_in; }

private:
    template <class Build>
    void ReadCommand(std::int32_t code, Build&& build)
    {
        CTextScanner& in = m_in;
        switch (code) {
        case COMMAND_COLOR:
        case COMMAND_COLOR_HIGHLIGHT: {
            in.Expect("color=");
            const CColor colour = CColor::FromInteger(in.Unsigned());
            // Changes to the renderable go through build, which the checking pass discards. All
            // reading and checking must therefore stay outside the lambda, or the first pass would
            // miss it; values are captured by copy.
            build([=](CStreamRenderable& r) {
                if (code == COMMAND_COLOR)
                    r.AddColor(colour);
                else
                    r.AddHighLightColor(colour);
            });
            break;
        }
        case COMMAND_COLOR_FACTOR:
            // The colour factor is not taken over.
            in.Expect("factor=");
            // Read although unused, so that the cursor gets past it and a malformed number is
            // still refused.
            in.Float();
            break;
        case COMMAND_LINE_WIDTH: {
            in.Expect("linewidth=");
            const float width = in.Float();
            build([=](CStreamRenderable& r) { r.AddLineWidth(width); });
            break;
        }
        case COMMAND_LINE_STIPPLE: {
            in.Expect("pattern=");
            const std::int32_t pattern = in.Signed();
            in.Expect("factor=");
            const std::int32_t factor = in.Signed();
            // The text gives the pattern first, the builder takes the factor first.
            build([=](CStreamRenderable& r) { r.AddLineStipple(factor, pattern); });
            break;
        }
        case COMMAND_LINE_SMOOTH_ON:
        case COMMAND_LINE_SMOOTH_OFF:
            build([=](CStreamRenderable& r) { r.SetLineSmoothing(code == COMMAND_LINE_SMOOTH_ON); });
            break;
        case COMMAND_FACE_MODE: {
            in.Expect("facemode=");
            const auto mode = ReadCode<EnFaceMode>(in, FM_FRONT, FM_FRONT_AND_BACK, "face mode");
            build([=](CStreamRenderable& r) { r.AddFaceMode(mode); });
            break;
        }
        case COMMAND_POLYGON_MODE: {
            in.Expect("polygonMode=");
            const auto mode = ReadCode<EnPolygonMode>(in, PM_POINTS, PM_FILL, "polygon mode");
            build([=](CStreamRenderable& r) { r.AddPolygonMode(mode); });
            break;
        }
        case COMMAND_POLYGON_OFFSET: {
            in.Expect("factor=");
            const float factor = in.Float();
            in.Expect("units=");
            const float units = in.Float();
            build([=](CStreamRenderable& r) { r.AddPolygonOffset(factor, units); });
            break;
        }
        case COMMAND_ALPHA_TEST: {
            in.Expect("fragtestfunc=");
            const auto function = ReadCode<EnFragTestFunc>(in, FTF_NEVER, FTF_ALWAYS_PASS, "comparison");
            in.Expect("value=");
            const float reference = in.Float();
            build([=](CStreamRenderable& r) { r.AddAlphaTestSetting(function, reference); });
            break;
        }
        case COMMAND_POINT_SIZE: {
            in.Expect("pointsize=");
            const float size = in.Float();
            build([=](CStreamRenderable& r) { r.AddPointSize(size); });
            break;
        }
        case COMMAND_PRIMITIVE_TYPE: {
            in.Expect("primitiveType=");
            const EnPrimitiveType type = ReadPrimitiveType(in);
            build([=](CStreamRenderable& r) { r.AddPrimitiveType(type); });
            break;
        }
        case COMMAND_DEPTH_TEST_OFF:
        case COMMAND_DEPTH_TEST_ON:
            build([=](CStreamRenderable& r) { r.SetDepthTestEnabled(code == COMMAND_DEPTH_TEST_ON); });
            break;
        case COMMAND_DEPTH_FUNC: {
            in.Expect("depthfunc=");
            const auto function = ReadCode<EnFragTestFunc>(in, FTF_NEVER, FTF_ALWAYS_PASS, "comparison");
            build([=](CStreamRenderable& r) { r.SetDepthTestFunction(function); });
            break;
        }
        case COMMAND_DEPTH_WRITE_ON:
        case COMMAND_DEPTH_WRITE_OFF:
            in.Expect("deptest=");
            // The depth test state is stepped over; the depth test commands themselves set it.
            in.Signed();
            build([=](CStreamRenderable& r) { r.SetDepthWriteEnabled(code == COMMAND_DEPTH_WRITE_ON); });
            break;
        case COMMAND_CLIP_PLANE:
            in.Expect("clipplane=");
            in.Signed();
            break;
        case COMMAND_BLEND_ON: {
            in.Expect("sourceFactor=");
            const auto source = ReadCode<EnSceneBlendFactor>(in, SBF_DEST_ALPHA, SBF_ZERO, "blend factor");
            in.Expect("destFactor=");
            const auto destination = ReadCode<EnSceneBlendFactor>(in, SBF_DEST_ALPHA, SBF_ZERO, "blend factor");
            in.Expect("operation=");
            const auto operation = ReadCode<EnSceneBlendOperation>(in, SBO_ADD, SBO_MAX, "blend operation");
            // Set outside build, so both passes follow the blending alike and take the same path
            // at a later COMMAND_BLEND_OFF.
            m_blending = true;
            build([=](CStreamRenderable& r) { r.SetBlendingFunction(source, destination, operation); });
            break;
        }
        case COMMAND_BLEND_OFF:
            // The header's word is "off" already; a later one ends blending that a command
            // switched on.
            if (m_blending)
                build([](CStreamRenderable& r) { r.WriteCommand(COMMAND_BLEND_OFF); });
            m_blending = false;
            break;
        case COMMAND_LIGHTING_ON:
        case COMMAND_LIGHTING_OFF:
            build([=](CStreamRenderable& r) { r.SetLightingEnabled(code == COMMAND_LIGHTING_ON); });
            break;
        case COMMAND_TWO_SIDED_ON:
        case COMMAND_TWO_SIDED_OFF:
            build([=](CStreamRenderable& r) { r.SetLightModelTwoSided(code == COMMAND_TWO_SIDED_ON); });
            break;
        case COMMAND_TEXTURE_OFF:
            build([](CStreamRenderable& r) { r.DisableTexture(); });
            break;
        case COMMAND_INDEX_DATA: {
            // Kept because a wrong index shows only when a later record tells how many positions
            // there are.
            const std::size_t at = in.At();
            in.Expect(c_indexKey);
            std::vector<unsigned> indices = ReadIndexList(in, false);
            // The next record with positions draws with these indices.
            m_pendingIndicesAt = at;
            // -1 means that no index is waiting. The 64-bit type keeps it apart from the index
            // 4294967295.
            m_pendingHighestIndex = -1;
            // The highest index is enough: if it names a position, so do the others. An empty list
            // leaves -1.
            for (const unsigned index : indices)
                m_pendingHighestIndex = std::max<std::int64_t>(m_pendingHighestIndex, index);
            // The list is moved into the lambda, so the loop above has to come first.
            build([indices = std::move(indices)](CStreamRenderable& r) { r.AddIndexBufferData(indices); });
            break;
        }
        case COMMAND_VERTEX_DECLARATION:
            // The builder makes the declarations anew.
            while (in.Accept("ves_position") || in.Accept("ves_normal") || in.Accept("ves_diffus") ||
                   in.Accept("ves_tangent") || in.Accept("ves_texture_coordinates")) { }
            // The words may come in any order and number, or not at all; the body is empty because
            // Accept does the stepping.
            break;
        case COMMAND_VERTEX_BINDING:
            ReadRecord(build);
            break;
        case COMMAND_POLYGON_STIPPLE: {
            in.Expect("pattern=");
            const auto pattern = ReadCode<EnPolygonFillPattern>(in, PFP_SOLID, PFP_CUSTOM, "fill pattern");
            build([=](CStreamRenderable& r) { r.AddPolygonStipple(pattern); });
            break;
        }
        default:
            // Shaders, textures, clip planes and codes that are no command carry nothing over.
            break;
        }
    }

    template <class Build>
    void ReadRecord(Build&& build)
    {
        CTextScanner& in = m_in;
        std::vector<CVec3<float>> positions, normals;
        // Both lists are optional, but positions must come before normals; in the other order the
        // next "cmd=" would be expected where the positions stand.
        if (in.Accept(c_vertexKey))
            positions = ReadVec3List(in);
        const std::size_t normalsAt = in.At();
        if (in.Accept(c_normalKey))
            normals = ReadVec3List(in);
        // Normals alone build nothing, and indices still pending wait for the next record that has
        // positions.
        if (positions.empty())
            return;
        if (!normals.empty() && normals.size() < positions.size())
            FailAt(normalsAt, "fewer normals than positions");
        // With 4 positions a highest index of 4 is refused. The comparison is signed, so the -1 of
        // no pending index passes.
        if (m_pendingHighestIndex >= std::int64_t(positions.size()))
            FailAt(m_pendingIndicesAt,
                   "index " + std::to_string(m_pendingHighestIndex) + " names no position of the record (there are " +
                       std::to_string(positions.size()) + ")");
        // The indices are used up by this record; a following one without its own list is not
        // measured against them.
        m_pendingHighestIndex = -1;
        // The sizes are compared before this point because the move empties both lists.
        build([positions = std::move(positions), normals = std::move(normals)](CStreamRenderable& r) {
            // Missing normals are passed as null with a count of 0.
            r.AddPrimitiveData(positions.data(), unsigned(positions.size()), nullptr, 0,
                               normals.empty() ? nullptr : normals.data(), unsigned(normals.size()), nullptr, 0,
                               nullptr, 0, nullptr);
        });
    }

    CTextScanner m_in;
    std::size_t m_pendingIndicesAt = 0;
    std::int64_t m_pendingHighestIndex = -1;
    bool m_blending = false;
};

CRenderable* CStreamRenderable::LoadDataString(const char* text)
{
    return ReadText([text]() -> CRenderable* {
        CStreamTextReader check(text);
        // Runs through the whole text and drops each build step, so a fault in the last command is
        // found before any object is made.
        check.Read([](auto&&) {});
        CRefPtr<CStreamRenderable> renderable = new CStreamRenderable(true);
        // A fresh reader, since the first one stands at the end of the text. It repeats the same
        // checks over the same text, with the same outcome.
        CStreamTextReader reader(text);
        // Each step is applied as soon as it is read, so the commands enter the stream in the
        // order of the text.
        reader.Read([&renderable](auto&& apply) { apply(*renderable); });
        return renderable.release();
    });
}

} // namespace kbe
