#pragma once

// Engine-only: Assimp's values as the engine holds them, for the import-library reader.

#include <Orvell/GStdStringTrans.h>

#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

#include <assimp/matrix4x4.h>
#include <assimp/types.h>

#include <string>
#include <string_view>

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
