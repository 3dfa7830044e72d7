#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>

namespace kbe {

class CSceneNode;

/// A structure that files scene nodes by where they are (the octree, the first-frame index).
/// A node records the index that holds it (CSceneNode::SetSpatialIndex) and files itself
/// again there whenever its box changes: removed while the old box is still in force, added
/// again under the new one.
class BRANNICK_API CSpatialIndex
{
public:
    /// Whether the index took the node.
    virtual bool AddChild(CSceneNode* node) = 0;
    /// Whether the node was there.
    virtual bool RemoveChild(CSceneNode* node) = 0;
    virtual ~CSpatialIndex();
    virtual std::uint64_t GetManageredMemBytes() const = 0;
};

} // namespace kbe
