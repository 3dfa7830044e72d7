// Every member of every template for each element type it serves, so that the whole library
// compiles warning-free here and not only the parts other tests happen to call.
#include <Quillon/Math.h>

namespace kbe {

template class CVec2<float>;
template class CVec2<double>;
template class CVec3<float>;
template class CVec3<double>;
template class CVec4<float>;
template class CVec4<double>;
template class CVecBase<CVec3<float>, float, 3>;
template class CMatrix3<float>;
template class CMatrix3<double>;
template class CMatrix4<float>;
template class CMatrix4<double>;
template class CMatrixBase<CMatrix4<float>, float, 4>;
template class CMatrixBase<CMatrix3<double>, double, 3>;
template class CBox2<float>;
template class CBox2<double>;
template class CBox3<float>;
template class CBox3<double>;
template class CBoxBase<CBox3<float>, CVec3<float>>;
template class CMathPlane<float>;
template class CMathPlane<double>;
template class CCoord3<float>;
template class CCoord3<double>;
template class CQuaternion<float>;
template class CQuaternion<double>;
template class TiltBox3<float>;
template class TiltBox3<double>;

// clang 14 also instantiates the members whose constraints fail (length and normalisation of
// int vectors), which the standard leaves out; g++ checks the int forms.
#if !defined(__clang__)
template class CVec2<int>;
template class CVec3<int>;
template class CVec4<int>;
template class CVecBase<CVec3<int>, int, 3>;
template class CBox2<int>;
template class CBox3<int>;
template class CBoxBase<CBox2<int>, CVec2<int>>;
#endif

} // namespace kbe
