#pragma once

// The whole math library in one include, for code that uses most of it.
#include <Quillon/CBox2.h>
#include <Quillon/CBox3.h>
#include <Quillon/CCoord3.h>
#include <Quillon/CMathPlane.h>
#include <Quillon/CMatrix3.h>
#include <Quillon/CMatrix4.h>
#include <Quillon/CQuaternion.h>
#include <Quillon/CVec2.h>
#include <Quillon/CVec3.h>
#include <Quillon/CVec4.h>
#include <Quillon/Intersect.h>
#include <Quillon/TiltBox3.h>
