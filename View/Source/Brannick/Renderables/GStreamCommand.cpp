/*
 * Steps through a byte stream of commands, each a four-byte code followed by an operand whose
 * length depends on the code. Next asks OperandSize for that length, so a writer must put down
 * exactly that many bytes, or later codes are read from the wrong place.
 */
#include <Brannick/GStreamCommand.h>

namespace kbe {

std::uint32_t CStreamCommandWalker::OperandSize(std::int32_t code)
{
    switch (code) {
    case COMMAND_CLIP_PLANE:
        return 1;
    case COMMAND_COLOR:
    case COMMAND_COLOR_FACTOR:
    case COMMAND_LINE_WIDTH:
    case COMMAND_FACE_MODE:
    case COMMAND_POLYGON_MODE:
    case COMMAND_POINT_SIZE:
    case COMMAND_PRIMITIVE_TYPE:
    case COMMAND_COLOR_HIGHLIGHT:
    case COMMAND_DEPTH_FUNC:
    case COMMAND_POLYGON_STIPPLE:
        return 4;
    case COMMAND_LINE_STIPPLE:
    case COMMAND_POLYGON_OFFSET:
    case COMMAND_ALPHA_TEST:
    case COMMAND_SHADER:
    case COMMAND_INDEX_DATA:
    case COMMAND_VERTEX_DECLARATION:
    case COMMAND_VERTEX_BINDING:
        return 8;
    case COMMAND_BLEND_ON:
        return 12;
    default:
        return code >= COMMAND_TEXTURE_0 && code <= COMMAND_TEXTURE_7 ? 8 : 0;
    }
}

bool CStreamCommandWalker::Next(CStreamCommand& command)
{
    if (m_cursor < m_stream || m_end - m_cursor < 4)
        return false;
    std::int32_t code;
    std::memcpy(&code, m_cursor, sizeof code);
    const std::uint32_t operandSize = OperandSize(code);
    // A command cut short by the end stops the walk with the cursor and the caller's command
    // unchanged. A complete colour command moves the cursor 4 + 4 = 8 bytes.
    if (std::uint64_t(m_end - m_cursor) < 4u + operandSize)
        return false;
    command.m_code = code;
    command.m_operand = m_cursor + 4;
    command.m_operandOffset = std::uint32_t(command.m_operand - m_stream);
    m_cursor += 4 + operandSize;
    return true;
}

} // namespace kbe
