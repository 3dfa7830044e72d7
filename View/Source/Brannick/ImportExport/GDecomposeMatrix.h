#pragma once

// Engine-only, shared by the readers and writers of model files: a transform split into
// translation, scale and rotation (light placement on import, texture transforms on 3DS
// export). One reading of the rotation for both: see DecomposedMatrix::rotation.

#include <Quillon/CMatrix3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CVec3.h>

namespace kbe {

/// The parts of a row-vector transform M (p' = p × M, translation in the last row).
struct DecomposedMatrix
{
    /// M's last row (elements 12 to 14).
    CVec3<float> translation;
    /// The lengths of M's first three rows.
    CVec3<float> scale;
    /// Element (i, j) is component j of M's row i divided by that row's length (a row of
    /// length 0 stays as it is): so d × rotation turns a direction d as M turns it, and its
    /// transpose turns it back. A description that stores this matrix "column by column"
    /// (element 3 × j + i holding row i's component j) means the same elements.
    CMatrix3<float> rotation;
};

inline DecomposedMatrix DecomposeMatrix(const CMatrix4<float>& m)
{
    DecomposedMatrix parts;
    parts.translation = m.GetTranslation();
    for (int i = 0; i < 3; ++i) {
        const CVec3<float> row(m(i, 0), m(i, 1), m(i, 2));
        const float length = row.Length();
        parts.scale[i] = length;
        const CVec3<float> unit = length != 0 ? row / length : row;
        for (int j = 0; j < 3; ++j)
            parts.rotation(i, j) = unit[j];
    }
    return parts;
}

} // namespace kbe
