#include <Brannick/GBatchHelper.h>

#include <Brannick/GVertexDeclaration.h>

namespace kbe {

std::uint32_t ComputeBatchLayoutKey(const CVertexDeclaration* declaration, bool indexed, EnPrimitiveType type)
{
    // Every field that decides where an element's bytes lie goes in, each mixed so that no
    // sum of one field's steps equals another's: layouts that differ in a stream, offset,
    // type or semantic must not share a package, whose buffers have the first member's layout.
    const auto mix = [](std::uint32_t key, std::uint32_t value) {
        return key ^ (value + 0x9E3779B9u + (key << 6) + (key >> 2));
    };
    auto key = std::uint32_t(type);
    if (declaration)
        for (const CVertexElement& element : declaration->GetElements()) {
            key = mix(key, element.GetSource());
            key = mix(key, std::uint32_t(element.GetOffset()));
            key = mix(key, std::uint32_t(element.GetType()));
            key = mix(key, element.GetSemanticValue());
        }
    // Indexed and unindexed keys differ in their lowest bit.
    return 2u * key + (indexed ? 1u : 0u);
}

CMatrix4<float> InvertedBatchMatrix(const CMatrix4<float>& matrix)
{
    CMatrix4<float> inverse = matrix;
    inverse.Invert();
    return inverse;
}

} // namespace kbe
