/*
 * Reads an SHX font file and turns the bytecode of its shapes into line segments. Loading keeps
 * the whole file in m_fileImage, picks one of three layouts by the header text and indexes the
 * shapes by code, with only their names and positions. A shape is interpreted when first asked
 * for: GetShape runs BuildShape and InterpretShape, SegmentsToVertices flattens the arcs, and the
 * record stays in m_charMap. Pen, scale, position stack and counters are members shared with
 * nested subshapes, so ResetInterpreter must run before each outermost build. A shape that fails
 * is logged and marked broken, and GetShape then turns it down.
 */
#include <Brannick/GCryptoResource.h>
#include <Brannick/GShxFont.h>

#include <Harrock/Curve2dDiscrete.h>
#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <System/SystemPaths.h>
#include <Talvane/CCurve2d.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>

namespace kbe {

namespace {

// A header text and the file layout it selects: 0 for shapes, 1 for bigfont, 2 for unifont. The
// length leaves out the terminating zero, because the file's text does not end there.
struct CHeader
{
    const char* text;
    std::size_t length;
    std::int32_t kind;
};
constexpr CHeader c_headers[] = {{"AutoCAD-86 shapes 1.1", 21, 0},
                                 {"AutoCAD-86 shapes 1.0", 21, 0},
                                 {"AutoCAD-86 bigfont 1.0", 22, 1},
                                 {"AutoCAD-86 unifont 1.0", 22, 2}};
// The smallest image accepted. It covers the longest header text, so the comparison in Load and
// the search from byte 22 in ReadBigFontFile start inside the image.
constexpr std::size_t c_headerBytes = 32;

// Vector directions by the low four bits of a vector byte.
constexpr float c_directions[16][2] = {{1.0f, 0.0f},  {1.0f, 0.5f},   {1.0f, 1.0f},   {0.5f, 1.0f},
                                       {0.0f, 1.0f},  {-0.5f, 1.0f},  {-1.0f, 1.0f},  {-1.0f, 0.5f},
                                       {-1.0f, 0.0f}, {-1.0f, -0.5f}, {-1.0f, -1.0f}, {-0.5f, -1.0f},
                                       {0.0f, -1.0f}, {0.5f, -1.0f},  {1.0f, -1.0f},  {1.0f, -0.5f}};

constexpr float c_underlineY = -3.0f;
constexpr float c_characterSpaceAdvance = 19.0f;
constexpr float c_characterSpaceTolerance = 0.0001f;
constexpr double c_arcAngleTolerance = 0.5;
constexpr double c_minArcTolerance = 1e-5;
constexpr int c_defaultCodePage = 936;

/// Little-endian reads from the file image that never pass its end.
class CImageCursor
{
public:
    CImageCursor(const std::vector<char>& image, std::uint64_t position) : m_image(image), m_position(position) { }

    std::uint64_t Position() const { return m_position; }
    void Skip(std::uint64_t count) { m_position += count; }
    // Reads at most four bytes: 0x34 0x12 gives 0x1234. A read that would pass the end returns
    // nothing and leaves the position where it was.
    std::optional<std::uint32_t> Read(unsigned bytes)
    {
        // The position is compared first because Skip may have moved it past the end, where the
        // unsigned subtraction would wrap.
        if (m_position > m_image.size() || m_image.size() - m_position < bytes)
            return std::nullopt;
        std::uint32_t value = 0;
        for (unsigned i = 0; i < bytes; ++i)
            value |= std::uint32_t(std::uint8_t(m_image[m_position + i])) << (8 * i);
        m_position += bytes;
        return value;
    }

private:
    // Only a reference is held, so the image must outlive the cursor and keep its size.
    const std::vector<char>& m_image;
    std::uint64_t m_position;
};

/// Where the null-terminated name of a definition [begin, end) ends; nothing when no zero
/// byte lies inside it.
std::optional<std::uint64_t> NameEnd(const std::vector<char>& image, std::uint64_t begin, std::uint64_t end)
{
    // Nothing is checked here: callers must pass begin <= end <= image size.
    const auto first = image.begin() + std::ptrdiff_t(begin), last = image.begin() + std::ptrdiff_t(end);
    const auto zero = std::find(first, last, '\0');
    if (zero == last)
        return std::nullopt;
    return std::uint64_t(zero - image.begin());
}

std::wstring Widen(const std::vector<char>& image, std::uint64_t begin, std::uint64_t end)
{
    std::wstring name;
    // Each byte becomes the character of the same value; going through uint8_t keeps bytes from
    // 128 up from turning negative.
    for (std::uint64_t i = begin; i < end; ++i)
        name += wchar_t(std::uint8_t(image[i]));
    return name;
}

std::wstring TooManyPoints()
{
    return L"its arcs make more than " + std::to_wstring(GShxFont::c_maxGlyphVertices) + L" points";
}

bool Finite(const CVec2<float>& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y);
}

} // namespace

GShxFont::GShxFont(const wchar_t* fullPath) : GFontBase(fullPath)
{
    SetFontType(FONT_TYPE_SHX);
    m_error = !Load();
}

GShxFont::~GShxFont() = default;

// Oversized files and fonts without shapes are logged through RefuseFile; the other failures here
// only return false, which the constructor turns into m_error.
bool GShxFont::Load()
{
    if (m_loaded)
        return true;
    if (m_fullPath.empty())
        return false;
    CryptoResourceReader reader;
    if (!reader.Read(m_fullPath, c_maxFileBytes)) {
        // A missing or unreadable file says nothing: the engine falls back to its default font.
        std::error_code error;
        // Read answers only yes or no, so the size is looked up again to tell a file over the
        // limit from one that cannot be read.
        const std::uintmax_t size = std::filesystem::file_size(System::ToNativePath(m_fullPath), error);
        return error || size <= c_maxFileBytes
            ? false
            : RefuseFile(L"it is larger than " + std::to_wstring(c_maxFileBytes) + L" bytes");
    }
    m_encrypted = reader.IsContainer();
    if (reader.GetDataLength() == 0)
        return false;
    // The reader is local, so its bytes are copied; the offsets kept in the shapes refer to this
    // copy.
    m_fileImage.assign(reinterpret_cast<const char*>(reader.GetData()),
                       reinterpret_cast<const char*>(reader.GetData()) + reader.GetDataLength());
    if (m_fileImage.size() < c_headerBytes)
        return false;
    const auto header = std::find_if(std::begin(c_headers), std::end(c_headers), [&](const CHeader& h) {
        return std::memcmp(m_fileImage.data(), h.text, h.length) == 0;
    });
    if (header == std::end(c_headers))
        return false;
    m_kind = header->kind;
    if (m_kind == 1)
        SetStyleName(L"Big");
    switch (m_kind) {
    case 0:
        m_loaded = ReadShapesFile();
        break;
    case 1:
        m_loaded = ReadBigFontFile();
        break;
    default:
        m_loaded = ReadUnicodeFontFile();
        break;
    }
    // A height of 0 would leave users of the font dividing by it: it counts as one unit.
    m_defaultFontSize = float(std::max(m_above, std::int32_t(1)));
    if (m_loaded && m_shapes.empty())
        m_loaded = RefuseFile(L"it has no shapes");
    return m_loaded;
}

// Layout 0 has a count at byte 28, a table of number and length pairs, then the definitions back
// to back in table order. Offsets are therefore a running sum: three entries fill bytes 30 to 41,
// and lengths 10 and 20 put the definitions at 42, 52 and 72. Number 0 is the font information,
// not a shape.
bool GShxFont::ReadShapesFile()
{
    CImageCursor cursor(m_fileImage, 28);
    const std::optional<std::uint32_t> count = cursor.Read(2);
    if (!count)
        return false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> index;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::optional<std::uint32_t> number = cursor.Read(2), length = cursor.Read(2);
        // An index cut short leaves its count and every offset after it meaningless.
        if (!number || !length)
            return false;
        index.emplace_back(*number, *length);
    }
    std::uint64_t offset = cursor.Position();
    for (const auto& [number, length] : index) {
        if (number == 0)
            ReadFontInformation(offset, length, true);
        else
            AddShape(number, length, offset);
        // Moves on even when AddShape turned the shape down, or all later definitions would be
        // read from the wrong place.
        offset += length;
    }
    return true;
}

// Layout 1 has a 0x1A byte to end its header text. Two skipped bytes, the entry count and the
// range count follow, then ranges of 4 bytes and index entries of 8: code, length and an offset
// from the start of the file.
bool GShxFont::ReadBigFontFile()
{
    const auto end = std::find(m_fileImage.begin() + 22, m_fileImage.end(), char(0x1A));
    if (end == m_fileImage.end())
        return false;
    CImageCursor cursor(m_fileImage, std::uint64_t(end - m_fileImage.begin()) + 1);
    cursor.Skip(2);
    const std::optional<std::uint32_t> count = cursor.Read(2), ranges = cursor.Read(2);
    if (!count || !ranges)
        return false;
    cursor.Skip(4 * std::uint64_t(*ranges));
    const std::uint64_t indexStart = cursor.Position();
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::optional<std::uint32_t> code = cursor.Read(2), length = cursor.Read(2), offset = cursor.Read(4);
        // An index cut short also fails the information test below, since the full index would
        // reach past the end of the image.
        if (!code || !length || !offset)
            break;
        // Offset 0 is the file header and can hold no definition, so such an entry is passed over.
        if (*offset != 0)
            AddShape(*code, *length, *offset);
    }
    // The font information starts right after the full index: an index at 40 with 100 entries puts
    // it at 840.
    const std::uint64_t information = indexStart + 8 * std::uint64_t(*count);
    if (information >= m_fileImage.size())
        return false;
    const std::optional<std::uint64_t> nameEnd = NameEnd(m_fileImage, information, m_fileImage.size());
    // Five bytes must follow the name, although only the first of them, the height, is used.
    if (!nameEnd || m_fileImage.size() - (*nameEnd + 1) < 5)
        return false;
    const std::uint8_t height = std::uint8_t(m_fileImage[*nameEnd + 1]);
    m_above = height == 0 ? 8 : height;
    return true;
}

// Layout 2 has a 4-byte count at byte 25, the length of the font information, the information
// itself, and then records that carry code, length and definition together. The information values
// are taken only when the upper half of the count is 0.
bool GShxFont::ReadUnicodeFontFile()
{
    CImageCursor cursor(m_fileImage, 25);
    const std::optional<std::uint32_t> count = cursor.Read(4), informationLength = cursor.Read(2);
    if (!count || !informationLength)
        return false;
    ReadFontInformation(cursor.Position(), *informationLength, (*count >> 16) == 0);
    cursor.Skip(*informationLength);
    const std::uint32_t shapes = *count & 0xFFFF;
    // The font information counts as one of the shapes, so a count of 5 means four records.
    for (std::uint32_t i = 1; i < shapes; ++i) {
        const std::optional<std::uint32_t> code = cursor.Read(2), length = cursor.Read(2);
        // A record cut short ends the reading but keeps the shapes before it, as no later offset
        // depends on a table.
        if (!code || !length ||
            m_fileImage.size() - std::min<std::uint64_t>(cursor.Position(), m_fileImage.size()) < *length)
            break;
        AddShape(*code, *length, cursor.Position());
        cursor.Skip(*length);
    }
    return true;
}

// Stores only definitions that lie wholly inside the image; BuildShape relies on this and does not
// check again. When a code occurs twice, the first definition stays.
void GShxFont::AddShape(std::uint32_t code, std::uint32_t length, std::uint64_t offset)
{
    if (offset > m_fileImage.size() || m_fileImage.size() - offset < length || m_shapes.count(code))
        return;
    auto shape = std::make_unique<GShxShape>();
    shape->code = code;
    shape->definitionLength = length;
    shape->definitionOffset = std::uint32_t(offset);
    // Names are read now, so that a shape can be found by name before it is built.
    if (const std::optional<std::uint64_t> nameEnd = NameEnd(m_fileImage, offset, offset + length))
        shape->name = Widen(m_fileImage, offset, *nameEnd);
    m_shapes.emplace(code, std::move(shape));
}

void GShxFont::ReadFontInformation(std::uint64_t offset, std::uint32_t length, bool take)
{
    if (offset >= m_fileImage.size())
        return;
    // The end is clipped to the image, so a length that is too large cannot lead NameEnd past it.
    const std::uint64_t end = offset + std::min<std::uint64_t>(length, m_fileImage.size() - offset);
    const std::optional<std::uint64_t> nameEnd = NameEnd(m_fileImage, offset, end);
    if (!nameEnd || !take)
        return;
    // Values the definition is too short for keep their defaults.
    std::int32_t* const fields[] = {&m_above, &m_below, &m_modes};
    // The bytes after the name's zero fill the fields in order. With the zero at 50 and the end at
    // 53, bytes 51 and 52 set m_above and m_below, and m_modes is left alone.
    for (std::uint64_t i = 0; i < 3 && *nameEnd + 1 + i < end; ++i)
        *fields[i] = std::uint8_t(m_fileImage[*nameEnd + 1 + i]);
}

// Gives the key of a character in m_shapes. Big fonts are indexed by code page bytes with the lead
// byte high, so the bytes 0xB0 0xA1 give 0xB0A1, or 45217; the other kinds use the character value
// itself.
std::uint32_t GShxFont::ToInnerCode(wchar_t character)
{
    if (m_kind != 1)
        return std::uint32_t(character);
    // The encoder is kept between calls and replaced only when SetLocale has changed the code
    // page.
    if (!m_encoder || m_encoder->CodePage() != m_codePage)
        m_encoder = std::make_unique<System::CCodePageEncoder>(m_codePage);
    const std::optional<std::string> bytes = m_encoder->Encode(character);
    // More than two bytes do not fit the conversion's buffer: it fails.
    if (!bytes || bytes->empty() || bytes->size() > 2)
        return std::uint32_t(character);
    const std::uint32_t lead = std::uint8_t((*bytes)[0]);
    if (lead < 128)
        return lead;
    return lead * 256 + (bytes->size() > 1 ? std::uint8_t((*bytes)[1]) : 0u);
}

// Text other than the two language names is read as a code page number: "932" gives 932, and text
// that does not start with a number gives 0 and so the default. Records in m_charMap are keyed by
// inner code, so they need no clearing here.
void GShxFont::SetLocale(std::string& locale)
{
    m_locale = locale;
    if (locale == "CHS" || locale == "chs") {
        m_codePage = 936;
    } else if (locale == "CHT" || locale == "cht") {
        m_codePage = 950;
    } else {
        const long number = std::strtol(locale.c_str(), nullptr, 10);
        m_codePage = number == 0 || number > INT_MAX || number < INT_MIN ? c_defaultCodePage : int(number);
    }
}

// Goes through all shapes in turn, as they are keyed by code and not by name; -1 means that no
// shape has this name.
int GShxFont::getGlyphCode(const std::wstring& text)
{
    for (const auto& [code, shape] : m_shapes)
        if (shape->name == text)
            return int(code);
    return -1;
}

// Belongs before an outermost build only: a subshape carries on with its caller's pen, scale,
// stack and counts.
void GShxFont::ResetInterpreter()
{
    m_pen = CVec2<float>(0.0f, 0.0f);
    m_scale = 1.0f;
    m_penDown = true;
    m_skipNext = false;
    m_positionStack.clear();
    m_subshapeDepth = 0;
    m_commands = 0;
    m_failure.clear();
}

// Returns false so that a caller can log and fail in a single expression.
bool GShxFont::RefuseFile(const std::wstring& reason) const
{
    CSingleton<CLogManager>::GetInstance().Log(L"The SHX font " + m_fullPath + L" is not loaded: " + reason, LL_REPORT);
    return false;
}

// Keeps the first reason given, which ReportBroken later logs.
bool GShxFont::Refuse(const std::wstring& reason)
{
    if (m_failure.empty())
        m_failure = reason;
    return false;
}

// Needs m_failure to be set beforehand, as its text ends the log entry.
void GShxFont::ReportBroken(GShxShape& shape)
{
    shape.broken = true;
    CSingleton<CLogManager>::GetInstance().Log(L"The shape " + std::to_wstring(shape.code) + L" of the SHX font " +
                                                   m_fullPath + L" is not built: " + m_failure,
                                               LL_REPORT);
}

// Builds a shape on first use and again when the character space has changed since. Returns null
// for an unknown or broken code; the shape itself stays owned by m_shapes.
GShxShape* GShxFont::GetShape(std::uint32_t code)
{
    const auto found = m_shapes.find(code);
    if (found == m_shapes.end() || found->second->broken)
        return nullptr;
    GShxShape& shape = *found->second;
    const bool sameSpace = std::fabs(m_characterSpace - shape.characterSpace) < c_characterSpaceTolerance;
    if (shape.built && sameSpace)
        return &shape;
    ResetInterpreter();
    std::vector<GShxSegment> segments;
    if (!BuildShape(shape, segments)) {
        ReportBroken(shape);
        return nullptr;
    }
    // The pen's final x is the natural advance, and character space widens it: a pen at 20 with a
    // space of 1.5 gives 20 + 0.5 × 19 = 29.5.
    const float advance = m_pen.x + (m_characterSpace - 1.0f) * c_characterSpaceAdvance;
    shape.underlineStart = CVec2<float>(0.0f, c_underlineY);
    shape.characterSpace = m_characterSpace;
    // Stored only after the whole build has succeeded, so a failed one leaves no partial segments
    // in the shape.
    shape.segments = std::move(segments);
    shape.advance = advance;
    shape.built = true;
    return &shape;
}

// Finds the bytecode behind the name and runs it. Command 7 comes through here too, so the
// interpreter is not reset and the segments are added to those of the caller.
bool GShxFont::BuildShape(GShxShape& shape, std::vector<GShxSegment>& segments)
{
    const std::uint64_t begin = shape.definitionOffset, end = begin + shape.definitionLength;
    const std::optional<std::uint64_t> nameEnd = NameEnd(m_fileImage, begin, end);
    if (!nameEnd)
        return Refuse(L"its name runs past the end of its definition");
    shape.name = Widen(m_fileImage, begin, *nameEnd);
    return InterpretShape(reinterpret_cast<const std::uint8_t*>(m_fileImage.data()) + *nameEnd + 1,
                          std::size_t(end - (*nameEnd + 1)), segments);
}

// Adds a segment if the pen is down. The numbers are checked first, so moves with the pen up
// cannot carry it to infinity or NaN either.
bool GShxFont::Record(const CVec2<float>& from, const CVec2<float>& to, float bulge, std::vector<GShxSegment>& segments)
{
    if (!Finite(to) || !std::isfinite(bulge))
        return Refuse(L"its pen leaves the range of numbers");
    if (!m_penDown)
        return true;
    // A subshape writes into the same vector, so the limit holds for the outermost shape as a
    // whole.
    if (segments.size() >= c_maxShapeSegments)
        return Refuse(L"it makes more than " + std::to_wstring(c_maxShapeSegments) + L" segments");
    segments.push_back({from.x, from.y, to.x, to.y, bulge});
    return true;
}

// Moves by an unscaled offset. The arc commands work with a scaled radius, so they call Record
// themselves instead of coming through here.
bool GShxFont::MovePen(float dx, float dy, float bulge, std::vector<GShxSegment>& segments)
{
    const CVec2<float> end(m_pen.x + m_scale * dx, m_pen.y + m_scale * dy);
    if (!Record(m_pen, end, bulge, segments))
        return false;
    m_pen = end;
    return true;
}

// Runs one definition, command by command. Bytes from 16 up are vectors, and lower ones are
// commands that may have operands. A skipped command must still step over its operands, or the
// next round would take one of them for a command.
bool GShxFont::InterpretShape(const std::uint8_t* bytes, std::size_t count, std::vector<GShxSegment>& segments)
{
    std::size_t at = 0;
    // No read moves at beyond count, so this subtraction cannot wrap.
    const auto operands = [&](std::size_t n) { return count - at >= n; };
    const auto signedByte = [&] { return float(std::int8_t(bytes[at++])); };
    // m_commands is not restarted for subshapes, so shapes that call each other many times still
    // reach the limit.
    const auto countCommand = [&] { return ++m_commands <= c_maxShapeCommands; };
    const std::wstring runaway = L"the operands of a command run past the end of its definition";
    const std::wstring tooLong = L"it runs more than " + std::to_wstring(c_maxShapeCommands) + L" commands";
    while (at < count) {
        if (!countCommand())
            return Refuse(tooLong);
        const std::uint8_t command = bytes[at++];
        const bool skip = m_skipNext;
        // Cleared before the command runs, so that command 14 affects just the one after it.
        m_skipNext = false;
        if (command >= 16) {
            // The high four bits are the length and the low four the direction: 0x42 has length 4
            // along (1, 1) and moves the pen by (4, 4) at scale 1.
            const float length = float(command >> 4);
            const float* direction = c_directions[command & 15];
            if (!skip && !MovePen(length * direction[0], length * direction[1], 0.0f, segments))
                return false;
            continue;
        }
        switch (command) {
        case 1:
        case 2:
            if (!skip)
                m_penDown = command == 1;
            break;
        case 3:
        case 4: {
            if (!operands(1))
                return Refuse(runaway);
            const std::uint8_t n = bytes[at++];
            if (skip)
                break;
            // Factors build up: command 3 with 2 and then command 4 with 3 leave a scale of 1.5. A
            // divisor of 0 is ignored, and a scale that overflows is caught by Record at the next
            // move.
            if (command == 4)
                m_scale *= float(n);
            else if (n != 0)
                m_scale /= float(n);
            break;
        }
        case 5:
            if (!skip)
                m_positionStack.push_back(m_pen);
            break;
        case 6:
            // A pop without a matching push is ignored. The stack is shared with subshapes, so one
            // may pop what its caller pushed.
            if (!skip && !m_positionStack.empty()) {
                m_pen = m_positionStack.back();
                m_positionStack.pop_back();
            }
            break;
        case 7: {
            const std::size_t width = m_kind == 2 ? 2 : 1;
            if (!operands(width))
                return Refuse(runaway);
            // The two-byte code has its high byte first, unlike the fields of the file index: 0x00
            // 0x41 is shape 65.
            const std::uint32_t code = width == 2 ? std::uint32_t(bytes[at]) << 8 | bytes[at + 1] : bytes[at];
            at += width;
            const auto found = m_shapes.find(code);
            // A subshape the font does not have is passed over without failing the shape.
            if (skip || found == m_shapes.end())
                break;
            // Stops a shape that calls itself, directly or through others, before the native stack
            // runs out.
            if (m_subshapeDepth >= c_maxSubshapeDepth)
                return Refuse(L"its subshapes nest deeper than " + std::to_wstring(c_maxSubshapeDepth) + L" levels");
            ++m_subshapeDepth;
            const bool built = BuildShape(*found->second, segments);
            --m_subshapeDepth;
            if (!built)
                return false;
            break;
        }
        case 8:
        case 12: {
            if (!operands(command == 8 ? 2 : 3))
                return Refuse(runaway);
            const float dx = signedByte(), dy = signedByte();
            // Bulge is the tangent of a quarter of the arc's angle, so a byte of 127 gives 1, a
            // half circle, and the sign gives the direction.
            const float bulge = command == 12 ? signedByte() / 127.0f : 0.0f;
            if (!skip && !MovePen(dx, dy, bulge, segments))
                return false;
            break;
        }
        case 9:
        case 13:
            for (;;) {
                if (!operands(2))
                    return Refuse(runaway);
                const float dx = signedByte(), dy = signedByte();
                // The pair 0, 0 ends the list. It has no bulge byte after it, so this test must
                // come before that byte is read.
                if (dx == 0.0f && dy == 0.0f)
                    break;
                if (command == 13 && !operands(1))
                    return Refuse(runaway);
                const float bulge = command == 13 ? signedByte() / 127.0f : 0.0f;
                // Each pair counts as a command, so a long list cannot slip under the limit.
                if (!countCommand())
                    return Refuse(tooLong);
                if (!skip && !MovePen(dx, dy, bulge, segments))
                    return false;
            }
            break;
        // An arc in steps of 45 degrees. The low three bits of the second byte are the number of
        // octants and the next three the starting octant. The centre is implied by the pen lying
        // at angle a0. Radius 10 with byte 0x02 runs from 0 to 90 degrees and moves the pen by
        // (-10, 10), with bulge tan(22.5°), about 0.414.
        case 10: {
            if (!operands(2))
                return Refuse(runaway);
            const float radius = float(bytes[at]) * m_scale;
            const std::uint8_t octants = bytes[at + 1];
            at += 2;
            if (skip)
                break;
            // The sign bit alone gives the direction: a byte of 0 runs counter-clockwise, as
            // in the fractional arc.
            const double sign = (octants & 0x80) ? -1.0 : 1.0;
            const double a0 = double((octants >> 4) & 7) * std::numbers::pi / 4.0;
            const unsigned n = octants & 7;
            const CVec2<float> pen = m_pen;
            // No octants means a full circle. Its ends coincide, and a single chord with bulge
            // cannot describe that, so it is recorded as two half circles; the pen ends where it
            // began and m_pen stays as it is.
            if (n == 0) {
                const double opposite = a0 + sign * std::numbers::pi;
                const CVec2<float> far(float(pen.x + radius * (std::cos(opposite) - std::cos(a0))),
                                       float(pen.y + radius * (std::sin(opposite) - std::sin(a0))));
                if (!Record(pen, far, float(sign), segments) || !Record(far, pen, float(sign), segments))
                    return false;
                break;
            }
            const double sweep = double(n) * std::numbers::pi / 4.0, a1 = a0 + sign * sweep;
            const CVec2<float> end(float(pen.x + radius * (std::cos(a1) - std::cos(a0))),
                                   float(pen.y + radius * (std::sin(a1) - std::sin(a0))));
            if (!Record(pen, end, float(sign * std::tan(sweep / 4.0)), segments))
                return false;
            m_pen = end;
            break;
        }
        // An arc whose ends may lie inside an octant. The offsets are in 256ths of 45 degrees,
        // rounded up to whole degrees, and the radius takes two bytes, high byte first. Offsets
        // 128 and 64 with octant byte 0x12 give a = 23 and e = 12, so the arc runs from 45 + 23 =
        // 68 to 45 + 45 + 12 = 102 degrees.
        case 11: {
            if (!operands(5))
                return Refuse(runaway);
            const std::uint8_t startOffset = bytes[at], endOffset = bytes[at + 1], octants = bytes[at + 4];
            const float radius = float(unsigned(bytes[at + 2]) * 256u + bytes[at + 3]) * m_scale;
            at += 5;
            if (skip)
                break;
            const double base = double((octants >> 4) & 7) * 45.0;
            const double a = std::ceil(float(startOffset) * 45.0f * 0.00390625f);
            double e = std::ceil(float(endOffset) * 45.0f * 0.00390625f);
            // Only an end offset of 0 gets here, as 1 already rounds up to one degree. It stands
            // for the end of the last octant.
            if (e < 0.9)
                e = 45.0;
            const unsigned n = (octants & 7) == 0 ? 8 : (octants & 7);
            const bool clockwise = (octants & 0x80) != 0;
            const double reach = double(n - 1) * 45.0 + e;
            const double start = (clockwise ? base - a : base + a) * 0.017453292519943295;
            const double end = (clockwise ? base - reach : base + reach) * 0.017453292519943295;
            const CVec2<float> pen = m_pen;
            const CVec2<float> to(float(pen.x + radius * (std::cos(end) - std::cos(start))),
                                  float(pen.y + radius * (std::sin(end) - std::sin(start))));
            // The difference of the angles is negative for a clockwise arc, so the bulge takes its
            // sign from it. A sweep of 34 degrees gives tan(8.5°), about 0.149.
            if (!Record(pen, to, float(std::tan((end - start) / 4.0)), segments))
                return false;
            m_pen = to;
            break;
        }
        case 14:
            m_skipNext = true;
            break;
        default: // 0 and 15 do nothing
            break;
        }
    }
    return true;
}

// Writes a line list, two vertices for each piece, so inner points appear twice: 5 points make 8
// vertices. On false the vector may be partly filled, and both callers drop it.
bool GShxFont::SegmentsToVertices(const std::vector<GShxSegment>& segments, std::vector<CVec2<float>>& vertices) const
{
    std::vector<CVec2<double>> points;
    for (const GShxSegment& segment : segments) {
        CVec2<double> start(segment.startX, segment.startY), end(segment.endX, segment.endY);
        double bulge = segment.bulge;
        const double chord = std::hypot(end.x - start.x, end.y - start.y);
        points.clear();
        if (bulge != 0.0 && chord > 0.0) {
            // Swapping the ends and the sign describes the same arc counter-clockwise. Drawing
            // order does not matter to a list of separate lines.
            if (bulge < 0.0) {
                std::swap(start, end);
                bulge = -bulge;
            }
            try {
                const CArc2d arc(start, end, bulge);
                // The tolerance follows the arc's size, a hundredth of the chord: a chord of 2
                // gives 0.02. The lower bound keeps tiny arcs from asking for ever finer steps.
                Curve2dDiscrete(&arc, points, std::max(chord / 100.0, c_minArcTolerance), c_arcAngleTolerance, true,
                                false);
            } catch (const CErrorException&) {
                points.clear();
            }
        }
        // A straight segment, or an arc the discretiser gives no points for: its chord.
        if (points.size() < 2)
            points = {start, end};
        if (vertices.size() + 2 * (points.size() - 1) > c_maxGlyphVertices)
            return false;
        for (std::size_t k = 0; k + 1 < points.size(); ++k) {
            vertices.emplace_back(float(points[k].x), float(points[k].y));
            vertices.emplace_back(float(points[k + 1].x), float(points[k + 1].y));
        }
    }
    return true;
}

const wcharFontInfo* GShxFont::GenerateGeometries(wchar_t character)
{
    if (m_error)
        return nullptr;
    return GenerateGeometriesByInnerCode(wchar_t(ToInnerCode(character)));
}

// The outline is flattened once per code, while the advance and underline are brought up to date
// on each call. A record handed out earlier therefore changes when its code is asked for again
// under other settings; m_charMap keeps ownership.
const wcharFontInfo* GShxFont::GenerateGeometriesByInnerCode(wchar_t code)
{
    if (m_error)
        return nullptr;
    GShxShape* shape = GetShape(std::uint32_t(code));
    // Looking up a new code leaves a null entry behind, which the next call treats as not yet
    // made.
    std::unique_ptr<wcharFontInfo>& entry = m_charMap[code];
    if (!entry) {
        if (!shape)
            return nullptr;
        auto record = std::make_unique<wcharFontInfo>();
        if (!SegmentsToVertices(shape->segments, record->vertices)) {
            m_failure = TooManyPoints();
            ReportBroken(*shape);
            return nullptr;
        }
        entry = std::move(record);
        // The shape's underline state tells whether its record ends with the underline pair.
        shape->underline = false;
    }
    // The shape may have failed a rebuild after its record was made; the record is then returned
    // as it stands.
    if (!shape)
        return entry.get();
    entry->advance = shape->advance;
    std::vector<CVec2<float>>& vertices = entry->vertices;
    const CVec2<float> start = shape->underlineStart;
    const CVec2<float> finish(start.x + shape->advance, start.y);
    // The underline is kept as the last two vertices, so it can be cut off without touching the
    // outline. When it is already there, its ends are set anew because the advance may have
    // changed.
    if (m_underline && !shape->underline) {
        vertices.insert(vertices.end(), {start, finish});
    } else if (!m_underline && shape->underline) {
        vertices.resize(vertices.size() - 2);
    } else if (m_underline) {
        vertices[vertices.size() - 2] = start;
        vertices.back() = finish;
    }
    shape->underline = m_underline;
    return entry.get();
}

// Builds the shape to find out, so a character whose definition fails counts as missing.
bool GShxFont::HasCharacter(wchar_t character)
{
    return !m_error && GetShape(ToInnerCode(character)) != nullptr;
}

// Interprets the shapes afresh instead of through GetShape, which leaves cached segments and
// advances alone. Codes and glyphs are appended in step, without clearing what the caller passed
// in; shapes that draw nothing are left out.
bool GShxFont::CollectGlyphs(std::vector<int>& codes, std::vector<std::vector<CVec2<float>>>& glyphs)
{
    std::size_t collected = 0;
    for (const auto& [code, shape] : m_shapes) {
        if (shape->broken)
            continue;
        ResetInterpreter();
        std::vector<GShxSegment> segments;
        if (!BuildShape(*shape, segments)) {
            ReportBroken(*shape);
            continue;
        }
        if (segments.empty())
            continue;
        std::vector<CVec2<float>> vertices;
        if (!SegmentsToVertices(segments, vertices)) {
            m_failure = TooManyPoints();
            ReportBroken(*shape);
            continue;
        }
        // Checked before the glyph is added, so the total stays within the limit. Glyphs gathered
        // so far remain in both vectors even though the result is false.
        if (collected + vertices.size() > c_maxCollectedVertices) {
            CSingleton<CLogManager>::GetInstance().Log(
                L"The glyphs of the SHX font " + m_fullPath + L" make more than " +
                    std::to_wstring(c_maxCollectedVertices) + L" points; the collection stops at shape " +
                    std::to_wstring(code),
                LL_REPORT);
            return false;
        }
        collected += vertices.size();
        codes.push_back(int(code));
        glyphs.push_back(std::move(vertices));
    }
    return true;
}

} // namespace kbe
