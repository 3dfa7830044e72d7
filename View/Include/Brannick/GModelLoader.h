#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <string>

namespace kbe {

class CAnimationManager;
class CSceneNode;
class IObserver;

/// Turns a model file into a new tree of scene nodes, by a reader chosen for the file's
/// format. So far it has no reader: every load fails with a message; its subsystem gives it
/// its readers.
///
/// A plain object, usually built on the stack for the loads of one caller's thread.
class BRANNICK_API CModelLoader
{
public:
    enum EnModelFileFormat : std::int32_t
    {
        /// Taken from the file name's extension.
        MFF_BY_EXTENSION = -1,
        MFF_3DS = 0,
        MFF_OBJ = 1,
        MFF_FBX = 2,
        MFF_DAE = 3,
        MFF_STL = 4,
        MFF_PLY = 5
    };

    CModelLoader();
    ~CModelLoader();
    CModelLoader(const CModelLoader&) = delete;
    CModelLoader& operator=(const CModelLoader&) = delete;

    /// The root of the new tree, with reference count 0 (the caller takes the first
    /// reference), or null, logged at LL_INVALID_ARGUMENT, when the file cannot be read.
    CSceneNode* LoadModel(EnModelFileFormat format, const std::wstring& fileName, bool buildBatch, bool buildGroup,
                          bool applyScale, double scale, IObserver* observer, CAnimationManager* animationManager,
                          bool mergeRenderables, bool collapsePivotNodes);
};

} // namespace kbe
