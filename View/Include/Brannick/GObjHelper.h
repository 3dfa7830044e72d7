#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbe {

/// A quick look at an OBJ text file before it is loaded: the triangles of each group's faces,
/// the attributes its first face carries, and from them the size of the vertex data a load
/// would make. Reads only what it needs and builds nothing. Any thread; it shares nothing.
class BRANNICK_API CObjHelper
{
public:
    /// One group ("g" or "o" statement, or the faces before the first) that has faces.
    struct ObjGroup
    {
        /// Triangles: each face of n corners counts n - 2.
        std::uint32_t count = 0;
        /// What the first corner of the group's first face gives.
        bool hasPosition = false;
        bool hasTexCoord = false;
        bool hasNormal = false;
    };

    /// Appends one record per group with faces, in file order; the array is not cleared. A
    /// file that cannot be read adds nothing. Corners end at a "#": what follows is a comment.
    static void GetFileInfo(const std::wstring& path, std::vector<ObjGroup>& groups);
    /// Runs GetFileInfo into the array (or a temporary one for null) and answers the bytes of
    /// three vertices per triangle over every record of it, older ones included: 12 with a
    /// position, 8 with a texture coordinate and 12 with a normal. Computed in 64 bits; a sum
    /// beyond the 32-bit range answers INT32_MAX.
    static std::int32_t GetApproxMemorySizeInBytes(const std::wstring& path, std::vector<ObjGroup>* groups);
};

} // namespace kbe
