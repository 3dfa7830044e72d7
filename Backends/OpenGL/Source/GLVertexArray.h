#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace kbe {

class CGLShaderProgram;
class CIndexBuffer;
class CVertexBufferBinding;
class CVertexDeclaration;

/// A vertex array object of one device's context, pointed at the streams of each draw.
/// Vertex array objects belong to the context that made them, so each device has its own.
/// GPU buffers of this backend are read where they lie, every other buffer from its memory;
/// OpenGL takes arrays from memory only in a context's default vertex array object (0), so a
/// device keeps two: its own for draws from GPU buffers alone, and the default one for draws
/// that read memory. Made and destroyed with the device's context current and used only while
/// it is; owned by the device. Nothing here allocates.
///
/// The object remembers where each of its arrays and its index buffer points, and a draw
/// re-points only those that differ from the previous draw's, so that draws of one binding
/// and declaration in a row point nothing. A buffer object deleted while the object points
/// at it gives up its name, which a new buffer may get: the records are forgotten whenever
/// a buffer object was made since they were written (CGLBufferStorage::Generation).
class CGLVertexArray
{
public:
    /// How far a draw may read: the vertices every per-vertex stream holds, the instances
    /// every per-instance stream holds, and whether a colour reaches the draw.
    struct CReach
    {
        std::uint64_t vertices = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t instances = std::numeric_limits<std::uint64_t>::max();
        bool colour = false;
    };

    /// textureCoordUnits: the fixed-function units that take texture coordinates. own: a new
    /// vertex array object, else the context's default one.
    CGLVertexArray(GLint textureCoordUnits, bool own);
    /// Deletes an own object.
    ~CGLVertexArray();

    /// Binds the object; the arrays of a draw are pointed while it is bound.
    void Bind() const { glBindVertexArray(m_name); }
    /// Whether some element of the declaration, or the index buffer when given, lies in memory
    /// (anywhere but in a GPU buffer).
    static bool ReadsMemory(const CVertexDeclaration& declaration, const CVertexBufferBinding& binding,
                            const CIndexBuffer* indices);
    CGLVertexArray(const CGLVertexArray&) = delete;
    CGLVertexArray& operator=(const CGLVertexArray&) = delete;

    /// Points the arrays at the declaration's elements in the binding's streams. From
    /// per-vertex streams: the built-in arrays (position, normal, colour, and for each of
    /// the first `units` fixed-function units the texture coordinates of the set
    /// coordSets[unit] names). From every stream: the generic attributes the program reads,
    /// per-instance streams advancing once every step rate of instances. Elements whose
    /// stream has no buffer, of a type OpenGL cannot read, or reaching beyond their vertex
    /// are left out; arrays of the previous draw that this one does not use are switched off.
    CReach Point(const CVertexDeclaration& declaration, const CVertexBufferBinding& binding,
                 const CGLShaderProgram* program, const std::uint16_t* coordSets, std::size_t units);
    /// Only a position array of three floats per vertex, read from memory.
    void PointPositions(const float* positions);
    /// Binds the index buffer when it lies on the GPU and gives where its indices start: an
    /// offset into the bound buffer, or their address in memory. False when it holds none
    /// that OpenGL can read.
    bool PointIndices(CIndexBuffer& buffer, std::uint64_t offsetBytes, const void*& indices);

private:
    // Bits of the built-in arrays: position, normal, colour, then one per texture unit.
    static constexpr std::uint32_t c_position = 1, c_normal = 2, c_colour = 4, c_firstTextureUnit = 3;
    static constexpr GLuint c_trackedAttributes = 32;
    static constexpr std::size_t c_builtInArrays = 32;

    /// Where one array points, as its pointer call gave it.
    struct CPointer
    {
        bool known = false;
        GLuint buffer = 0;
        const void* at = nullptr;
        GLint components = 0;
        GLenum type = 0;
        GLsizei stride = 0;
        bool normalise = false;

        bool operator==(const CPointer&) const = default;
    };

    /// Forgets every record when a buffer object was made since they were written.
    void ForgetStaleRecords();
    /// Whether the array recorded as `record` must be pointed anew; records `wanted` if so.
    static bool Repoint(CPointer& record, const CPointer& wanted);
    /// Switches the arrays on and off from the previous draw's to these.
    void Enable(std::uint32_t builtIn, std::uint32_t generic);
    void SetDivisor(GLuint location, GLuint divisor);

    GLuint m_name = 0;
    GLint m_textureCoordUnits;
    std::uint32_t m_builtIn = 0; // arrays on, by the bits above
    std::uint32_t m_generic = 0; // generic attribute arrays on, by location
    std::array<GLuint, c_trackedAttributes> m_divisors{};
    // What the arrays point at: built-in ones by the bits above, generic ones by location.
    std::array<CPointer, c_builtInArrays> m_builtInPointers{};
    std::array<CPointer, c_trackedAttributes> m_genericPointers{};
    CPointer m_indices; // its buffer alone
    std::uint64_t m_generation = 0; // of the buffer objects the records know
};

} // namespace kbe
