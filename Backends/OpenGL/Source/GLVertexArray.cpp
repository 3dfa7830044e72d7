/*
 * Points a vertex array object at the streams of a draw and switches on the arrays that draw
 * reads. The caller binds the object first; each element of the declaration is then matched to its
 * stream and may feed a built-in array, a generic attribute or both. A pointer call is skipped
 * when it equals the recorded one, so the records must match the bound object's real state:
 * changing its arrays elsewhere would leave them wrong.
 */
#include "GLVertexArray.h"

#include "GLHardwareBuffer.h"
#include "GLShaderProgram.h"
#include "GLTranslate.h"

#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>

#include <algorithm>

namespace kbe {
namespace {

// One stream as the arrays read it: a buffer object of this backend, or memory.
struct CStream
{
    GLuint buffer = 0;
    const unsigned char* memory = nullptr;
    GLsizei stride = 0;
    std::uint64_t elements = 0;
    GLuint divisor = 0; // 0 for per-vertex data
};

// On false, `stream` may still describe an earlier source, so the result must be tested before it
// is used.
bool Locate(const CVertexBufferBinding& binding, std::uint16_t source, CStream& stream)
{
    const CRefPtr<CVertexBuffer> buffer = binding.GetBuffer(source);
    if (!buffer || buffer->GetElementSize() == 0)
        return false;
    // Each branch below fills just one of buffer and memory, so without the reset a GPU stream
    // would keep the memory address of the source before it.
    stream = {};
    if (buffer->GetType() == BT_GPU_MEMORY) {
        const auto* own = dynamic_cast<const CGLVertexBuffer*>(buffer.get());
        if (!own || own->Name() == 0)
            return false;
        stream.buffer = own->Name();
    } else {
        // The binding keeps the buffer, and with it this memory, alive through the draw.
        stream.memory = static_cast<const unsigned char*>(buffer->GetDataPtr());
        if (!stream.memory)
            return false;
    }
    stream.stride = GLsizei(buffer->GetElementSize());
    stream.elements = buffer->GetElementNum();
    stream.divisor = buffer->GetInstanceDataStepRate();
    return true;
}

bool IsColour(std::uint16_t semanticValue)
{
    return semanticValue == VES_DIFFUSE || semanticValue == VES_SECONDARY_COLOUR;
}

} // namespace

// Texture units share a 32-bit mask with position, normal and colour: bits 0 to 2 are taken, so at
// most 29 units fit, the last at bit 31.
CGLVertexArray::CGLVertexArray(GLint textureCoordUnits, bool own)
    : m_textureCoordUnits(std::clamp<GLint>(textureCoordUnits, 0, 32 - GLint(c_firstTextureUnit)))
{
    if (own)
        glGenVertexArrays(1, &m_name);
}

CGLVertexArray::~CGLVertexArray()
{
    if (m_name != 0)
        glDeleteVertexArrays(1, &m_name);
}

bool CGLVertexArray::ReadsMemory(const CVertexDeclaration& declaration, const CVertexBufferBinding& binding,
                                 const CIndexBuffer* indices)
{
    if (indices && indices->GetType() != BT_GPU_MEMORY)
        return true;
    for (const CVertexElement& element : declaration.GetElements()) {
        const CRefPtr<CVertexBuffer> buffer = binding.GetBuffer(element.GetSource());
        if (buffer && buffer->GetType() != BT_GPU_MEMORY)
            return true;
    }
    return false;
}

void CGLVertexArray::ForgetStaleRecords()
{
    const std::uint64_t generation = CGLBufferStorage::Generation();
    if (generation == m_generation)
        return;
    // Clearing `known` makes the next comparison fail, so each array is pointed again on its next
    // use. The on/off masks and divisors stay, as they name no buffer.
    m_builtInPointers.fill({});
    m_genericPointers.fill({});
    m_indices = {};
    m_generation = generation;
}

bool CGLVertexArray::Repoint(CPointer& record, const CPointer& wanted)
{
    if (record == wanted)
        return false;
    record = wanted;
    return true;
}

CGLVertexArray::CReach CGLVertexArray::Point(const CVertexDeclaration& declaration, const CVertexBufferBinding& binding,
                                             const CGLShaderProgram* program, const std::uint16_t* coordSets,
                                             std::size_t units)
{
    ForgetStaleRecords();
    CReach reach;
    std::uint32_t builtIn = 0, generic = 0;
    units = std::min<std::size_t>(units, std::size_t(m_textureCoordUnits));
    CStream stream;
    // No 16-bit source equals this value, so the first element always looks up its stream.
    // Consecutive elements of one source share the lookup; a source that comes back after another
    // is looked up again.
    std::uint32_t located = ~0u; // the source `stream` describes
    bool haveStream = false;
    GLuint boundBuffer = ~0u;
    // Binds the stream's buffer, where the pointer calls take it from, before the first call.
    const auto bind = [&] {
        if (stream.buffer != boundBuffer) {
            glBindBuffer(GL_ARRAY_BUFFER, stream.buffer);
            boundBuffer = stream.buffer;
        }
    };
    for (const CVertexElement& element : declaration.GetElements()) {
        if (element.GetSource() != located) {
            located = element.GetSource();
            haveStream = Locate(binding, element.GetSource(), stream);
        }
        const CGLVertexFormat format = ToGL(element.GetType());
        // An element at offset 12 and 12 bytes long in a stride of 20 ends at 24 and would run
        // into the next vertex, so it is skipped.
        if (!haveStream || format.components == 0 ||
            element.GetOffset() + element.GetSize() > std::uint64_t(stream.stride))
            continue;
        const void* at = stream.memory ? static_cast<const void*>(stream.memory + element.GetOffset())
                                       : reinterpret_cast<const void*>(std::uintptr_t(element.GetOffset()));
        // An untouched record has `known` false, so it never equals this one and the first pointer
        // call is always made.
        const CPointer wanted{true, stream.buffer, at, format.components, format.type, stream.stride, false};
        const std::uint16_t value = element.GetSemanticValue();
        bool used = false;

        // The built-in arrays have no instance step: only per-vertex streams feed them. Only
        // colours may come as bytes.
        const bool numbers = stream.divisor == 0 && format.type != GL_UNSIGNED_BYTE;
        if (numbers && value == VES_POSITION && format.components >= 2) {
            if (Repoint(m_builtInPointers[0], wanted)) {
                bind();
                glVertexPointer(format.components, format.type, stream.stride, at);
            }
            builtIn |= c_position;
            used = true;
        } else if (numbers && value == VES_NORMAL && format.components == 3) {
            if (Repoint(m_builtInPointers[1], wanted)) {
                bind();
                glNormalPointer(format.type, stream.stride, at);
            }
            builtIn |= c_normal;
            used = true;
        } else if (stream.divisor == 0 && value == VES_DIFFUSE && format.components >= 3) {
            // GL_BGRA stands in the component count of some packed colours and is a large
            // enumeration value, so it passes the test for three or more.
            if (Repoint(m_builtInPointers[2], wanted)) {
                bind();
                glColorPointer(format.components, format.type, stream.stride, at);
            }
            builtIn |= c_colour;
            used = true;
        } else if (numbers && value >= VES_TEXTURE_COORDINATES) {
            // No break after a match: several units may name the same set, and each needs its own
            // pointer.
            for (std::size_t unit = 0; unit < units; ++unit)
                if (coordSets[unit] == element.GetIndex()) {
                    if (Repoint(m_builtInPointers[c_firstTextureUnit + unit], wanted)) {
                        bind();
                        glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
                        glTexCoordPointer(format.components, format.type, stream.stride, at);
                    }
                    builtIn |= 1u << (c_firstTextureUnit + unit);
                    used = true;
                }
        }

        const GLint location = program ? program->AttributeLocation(value) : -1;
        if (location >= 0 && GLuint(location) < c_trackedAttributes) {
            CPointer attribute = wanted;
            // Normalised, byte 255 arrives as 1.0; in bytes that carry no colour it arrives as
            // 255.0. OpenGL also refuses GL_BGRA components unless normalising is on.
            attribute.normalise = format.packedColour || (format.type == GL_UNSIGNED_BYTE && IsColour(value));
            if (Repoint(m_genericPointers[std::size_t(location)], attribute)) {
                bind();
                glVertexAttribPointer(GLuint(location), format.components, format.type,
                                      attribute.normalise ? GL_TRUE : GL_FALSE, stream.stride, at);
            }
            // Set even when the pointer was unchanged: the record does not hold the step rate,
            // which may differ for the same address.
            SetDivisor(GLuint(location), stream.divisor);
            generic |= 1u << location;
            used = true;
        }
        if (!used)
            continue;
        // The shortest stream that feeds an array limits the draw. Ten elements with a step rate
        // of 3 serve 30 instances, as each is used for three in a row.
        if (stream.divisor == 0)
            reach.vertices = std::min(reach.vertices, stream.elements);
        else
            reach.instances = std::min(reach.instances, stream.elements * stream.divisor);
        reach.colour = reach.colour || value == VES_DIFFUSE;
    }
    Enable(builtIn, generic);
    return reach;
}

// Stride 0 tells OpenGL the positions are tightly packed, 12 bytes apart. Only their address is
// kept, so the floats must stay alive until the draw.
void CGLVertexArray::PointPositions(const float* positions)
{
    ForgetStaleRecords();
    if (Repoint(m_builtInPointers[0], {true, 0, positions, 3, GL_FLOAT, 0, false})) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glVertexPointer(3, GL_FLOAT, 0, positions);
    }
    Enable(c_position, 0);
}

// On false neither `indices` nor the binding is touched. The offset goes back through `indices`
// and not into the record, so draws from different parts of one buffer bind it once.
bool CGLVertexArray::PointIndices(CIndexBuffer& buffer, std::uint64_t offsetBytes, const void*& indices)
{
    ForgetStaleRecords();
    GLuint name = 0;
    if (buffer.GetType() == BT_GPU_MEMORY) {
        const auto* own = dynamic_cast<const CGLIndexBuffer*>(&buffer);
        if (!own || own->Name() == 0)
            return false;
        name = own->Name();
        indices = reinterpret_cast<const void*>(std::uintptr_t(offsetBytes));
    } else {
        const auto* memory = static_cast<const unsigned char*>(buffer.GetDataPtr());
        if (!memory)
            return false;
        indices = memory + offsetBytes;
    }
    // The index buffer binding belongs to the vertex array object.
    CPointer wanted;
    wanted.known = true;
    wanted.buffer = name;
    // Memory indices bind 0 here, since a buffer left bound would turn their address into an
    // offset.
    if (Repoint(m_indices, wanted))
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, name);
    return true;
}

// XOR leaves the bits that differ: going from position and colour (5) to position and normal (3)
// gives 6, so colour goes off, normal comes on and position is not touched.
void CGLVertexArray::Enable(std::uint32_t builtIn, std::uint32_t generic)
{
    const std::uint32_t changed = builtIn ^ m_builtIn;
    const auto clientState = [&](std::uint32_t bit, GLenum array) {
        if (changed & bit)
            ((builtIn & bit) ? glEnableClientState : glDisableClientState)(array);
    };
    clientState(c_position, GL_VERTEX_ARRAY);
    clientState(c_normal, GL_NORMAL_ARRAY);
    clientState(c_colour, GL_COLOR_ARRAY);
    for (GLint unit = 0; unit < m_textureCoordUnits; ++unit) {
        const std::uint32_t bit = 1u << (c_firstTextureUnit + unit);
        if (changed & bit) {
            glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
            clientState(bit, GL_TEXTURE_COORD_ARRAY);
        }
    }
    m_builtIn = builtIn;

    const std::uint32_t genericChanged = generic ^ m_generic;
    for (GLuint location = 0; location < c_trackedAttributes; ++location)
        if (genericChanged & (1u << location))
            ((generic & (1u << location)) ? glEnableVertexAttribArray : glDisableVertexAttribArray)(location);
    m_generic = generic;
}

void CGLVertexArray::SetDivisor(GLuint location, GLuint divisor)
{
    if (m_divisors[location] == divisor)
        return;
    glVertexAttribDivisor(location, divisor);
    m_divisors[location] = divisor;
}

} // namespace kbe
