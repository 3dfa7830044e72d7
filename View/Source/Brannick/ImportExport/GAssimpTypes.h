#pragma once

// Engine-only: Assimp's values as the engine holds them, for the import-library reader.

#include <Orvell/GStdStringTrans.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <assimp/matrix4x4.h>
#include <assimp/vector3.h>
#include <assimp/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace kbe::assimp {

/// Assimp multiplies column vectors (translation in the last column); the engine row
/// vectors: the same transform, transposed.
inline CMatrix4<float> ToEngineMatrix(const aiMatrix4x4& m)
{
    return CMatrix4<float>(m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4,
                           m.d4);
}

inline CVec3<float> ToEngineVector(const aiVector3D& v)
{
    return CVec3<float>(v.x, v.y, v.z);
}

static_assert(sizeof(aiVector3D) == sizeof(CVec3<float>) && offsetof(aiVector3D, z) == offsetof(CVec3<float>, z) &&
              std::is_standard_layout_v<aiVector3D> && std::is_standard_layout_v<CVec3<float>>);

/// An array of Assimp's vectors as engine vectors, for calls that take an array's bytes
/// (CPrimitiveRenderable's setters copy them); never to be read through.
inline const CVec3<float>* AsEngineVectors(const aiVector3D* vectors)
{
    return reinterpret_cast<const CVec3<float>*>(vectors);
}

/// The bytes of a name, NUL bytes included.
inline std::string_view View(const aiString& text)
{
    return std::string_view(text.data, text.length);
}

/// Names and texts of Assimp's scenes are UTF-8.
inline std::wstring ToWide(const aiString& text)
{
    return GStdStringTrans::Utf8ToUnicode(std::string(View(text)));
}

} // namespace kbe::assimp
