#pragma once

#include <Brannick/BrannickExport.h>

#include <Orvell/CReferenced.h>

#include <map>
#include <string>

namespace kbe {

class CSceneNode;
class CStateSet;
class IObserver;

/// The host's say in which texture of a state set plays which role in an exported material.
/// Reference counted; called on the exporting thread.
class BRANNICK_API CCustomMaterialCallback : public CReferenced
{
public:
    ~CCustomMaterialCallback() override;

    /// Role name to texture name for the state set.
    virtual std::map<std::string, std::wstring> operator()(CStateSet* stateSet) = 0;
};

/// Writes a scene node and everything below it to a model file, by a writer chosen for the
/// file name. So far it has no writer: every export fails with a message; its subsystem gives
/// it its writers.
class BRANNICK_API CModelExporter
{
public:
    /// True when the file was written; false, logged at LL_INVALID_ARGUMENT, otherwise.
    static bool Export(CSceneNode* node, const std::wstring& fileName, const std::wstring& textureFolder, double scale,
                       IObserver* observer, CCustomMaterialCallback* materialCallback);
};

} // namespace kbe
