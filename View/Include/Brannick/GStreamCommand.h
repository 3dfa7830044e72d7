#pragma once

// The command stream of a stream renderable: 32-bit command codes, each followed by its
// operands, stored unaligned in the machine's native byte order. The one decoder of that
// format lives here; every reader of a stream (drawing, bounds, hit tests, the state
// collector of render combining, editing, releasing) walks it with CStreamCommandWalker.

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kbe {

enum EnStreamCommand : std::int32_t
{
    COMMAND_COLOR = 1,
    COMMAND_COLOR_FACTOR = 2,
    COMMAND_LINE_WIDTH = 3,
    COMMAND_LINE_STIPPLE = 4,
    COMMAND_LINE_SMOOTH_ON = 5,
    COMMAND_LINE_SMOOTH_OFF = 6,
    COMMAND_FACE_MODE = 7,
    COMMAND_POLYGON_MODE = 8,
    COMMAND_POLYGON_OFFSET = 9,
    COMMAND_ALPHA_TEST = 10,
    COMMAND_POINT_SIZE = 11,
    COMMAND_PRIMITIVE_TYPE = 12,
    COMMAND_COLOR_HIGHLIGHT = 13,
    COMMAND_DEPTH_TEST_OFF = 14,
    COMMAND_DEPTH_TEST_ON = 15,
    COMMAND_DEPTH_FUNC = 16,
    COMMAND_DEPTH_WRITE_ON = 17,
    COMMAND_DEPTH_WRITE_OFF = 18,
    COMMAND_CLIP_PLANE = 19,
    COMMAND_BLEND_ON = 20,
    COMMAND_BLEND_OFF = 21,
    COMMAND_LIGHTING_ON = 22,
    COMMAND_LIGHTING_OFF = 23,
    COMMAND_TWO_SIDED_ON = 24,
    COMMAND_TWO_SIDED_OFF = 25,
    COMMAND_SHADER = 26,
    COMMAND_SHADER_OFF = 27,
    /// Units 0 to 7 are the codes 28 to 35.
    COMMAND_TEXTURE_0 = 28,
    COMMAND_TEXTURE_7 = 35,
    COMMAND_TEXTURE_OFF = 36,
    COMMAND_INDEX_DATA = 37,
    COMMAND_VERTEX_DECLARATION = 38,
    /// Closes a primitive record.
    COMMAND_VERTEX_BINDING = 39,
    COMMAND_POLYGON_STIPPLE = 40
};

/// The number of texture units a stream can address (codes 28 to 35).
constexpr std::uint32_t c_streamTextureUnits = COMMAND_TEXTURE_7 - COMMAND_TEXTURE_0 + 1;

/// Pointer operands are 8 bytes in the stream.
static_assert(sizeof(void*) == 8, "the stream stores object pointers in 8 bytes");

/// One command as the walker meets it: its code and where its operand lies. Values are read
/// with memcpy, as operands need not be aligned.
class CStreamCommand
{
public:
    std::int32_t Code() const { return m_code; }
    /// The operand's byte offset from the stream's first byte.
    std::uint32_t OperandOffset() const { return m_operandOffset; }
    const unsigned char* Operand() const { return m_operand; }

    /// The value of type T at the byte position within the operand.
    template <class T>
    T Read(std::uint32_t at = 0) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(&value, m_operand + at, sizeof value);
        return value;
    }
    /// The object pointer held by an 8-byte operand.
    template <class T>
    T* Pointer() const
    {
        return static_cast<T*>(Read<void*>());
    }

private:
    friend class CStreamCommandWalker;

    const unsigned char* m_operand = nullptr;
    std::uint32_t m_operandOffset = 0;
    std::int32_t m_code = 0;
};

/// Walks the commands of a stream from a cursor to the stream's end: each step reads a code,
/// then steps over its operand by the operand table. A code outside 1 to 40 has no operand. A
/// last command that its used length cuts short ends the walk: what cannot be read whole is
/// never read.
class BRANNICK_API CStreamCommandWalker
{
public:
    /// Over the stream's first length bytes, from the cursor (the first byte when null).
    CStreamCommandWalker(const unsigned char* stream, std::uint32_t length, const unsigned char* cursor = nullptr)
        : m_stream(stream), m_end(stream + length), m_cursor(cursor ? cursor : stream)
    { }

    /// The next command; false at the end.
    bool Next(CStreamCommand& command);
    /// Just past the last command read.
    const unsigned char* Cursor() const { return m_cursor; }
    bool AtEnd() const { return m_cursor >= m_end; }

    /// The operand bytes of a code: 0, 1, 4, 8 or 12.
    static std::uint32_t OperandSize(std::int32_t code);
    /// Whether the code is a command (1 to 40).
    static bool IsCommand(std::int32_t code) { return code >= COMMAND_COLOR && code <= COMMAND_POLYGON_STIPPLE; }

private:
    const unsigned char* m_stream;
    const unsigned char* m_end;
    const unsigned char* m_cursor;
};

} // namespace kbe
