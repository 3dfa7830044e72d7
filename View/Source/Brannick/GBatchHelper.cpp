/*
 * Computes a number from a vertex layout and primitive type, and transforms normals for batching.
 */
#include <Brannick/GBatchHelper.h>

#include <Brannick/GVertexDeclaration.h>

#include <algorithm>

namespace kbe {

std::uint32_t ComputeBatchLayoutKey(const CVertexDeclaration* declaration, bool indexed, EnPrimitiveType type)
{
    auto key = std::uint32_t(type);
    if (declaration)
        for (const CVertexElement& element : declaration->GetElements()) {
            const std::uint32_t stored = element.GetSemanticValue();
            const std::uint32_t semantic = std::min<std::uint32_t>(stored, 8);
            // Stored values above 8 split into semantic 8 and a set: 10 gives set 2, adding 8 * 8
            // + 2 = 66.
            const std::uint32_t set = stored > 8 ? stored - 8 : 0;
            key = 16u * key + 32u * element.GetSource() + 8u * semantic + set;
        }
    return indexed ? 2u * key + 1u : key;
}

CVec3<float> TransformBatchNormal(const CMatrix4<float>& matrix, const CVec3<float>& normal)
{
    const CVec3<float> moved = matrix.TransformVector(normal);
    const float length = moved.Length();
    // Too short to normalise: answer zero instead of dividing.
    return length < c_normalEpsilon ? CVec3<float>() : moved / length;
}

} // namespace kbe
