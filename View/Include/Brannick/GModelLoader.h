#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GScene.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CVariant.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace kbe {

class CAnimation;
class CAnimationManager;
class CLight;
class CModelLoaderPlugin;
class CSceneNode;
class IObserver;
struct CLoaderPluginInfo;

/// Collects a model's visual nodes in traversal order, for the key-framed animation of model
/// files.
using CFindVisualNodeVisitor = CCollectVisualNodeVisitor;

/// Turns a model file into a new tree of scene nodes, by a reader chosen for the file's
/// format: the engine's own 3DS and OBJ readers, a loader plug-in (see SearchPlugin) or the
/// import-library reader. Keeps what the import-library reader reports of the latest load:
/// its lights, a name per node made and the file's global settings.
///
/// A plain object, usually built on the stack for the loads of one caller's thread. The
/// format table, the readers' progress event codes and the plug-in list are process-wide and
/// unguarded: loads, searches and constructions of loaders run on one thread at a time.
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

    /// The event code of the readers' progress notifications (the percentage done as data).
    static constexpr std::int32_t c_loadProgress = 1;

    /// The model files of a vertex-morph animation: entry i of each list describes key model i.
    struct KeyframeModelList
    {
        std::vector<EnModelFileFormat> formats;
        /// In the animation's time unit.
        std::vector<float> times;
        std::vector<std::wstring> fileNames;
    };

    using LightList = std::vector<CLight*>;
    using NodeNameMap = std::unordered_map<const CSceneNode*, std::wstring>;
    using SettingMap = std::unordered_map<std::wstring, CVariant>;

    CModelLoader();
    ~CModelLoader();
    CModelLoader(const CModelLoader&) = delete;
    CModelLoader& operator=(const CModelLoader&) = delete;

    /// The format registered for the text after the file name's last '.', lower-cased; -1
    /// when there is none. Answers from the first call on, whether or not a loader exists.
    static EnModelFileFormat GetModelFormat(const std::wstring& fileName);

    /// Empties the names, settings and lights of the previous load, then reads the file with
    /// the reader of the format (-1: by the extension). The result, also held by the loader
    /// until its next load, is the root of the new tree or null when the reader fails. An
    /// unsupported format is logged at LL_FAILED_OPERATION and answers null while the loader
    /// keeps its earlier node. `buildBatch`, `mergeRenderables`, `applyScale` and `scale` go to
    /// the 3DS reader, `buildGroup` to the OBJ reader, `collapsePivotNodes` to the
    /// import-library reader for FBX; the observer (3DS, FBX) receives progress, the animation
    /// manager (plug-ins, import library) the imported animations. Only FBX files fill the
    /// lights, names and settings.
    CSceneNode* LoadModel(EnModelFileFormat format, const std::wstring& fileName, bool buildBatch, bool buildGroup,
                          bool applyScale, double scale, IObserver* observer, CAnimationManager* animationManager,
                          bool mergeRenderables, bool collapsePivotNodes);

    /// One vertex-morph animation from model files that show one mesh in several poses: a
    /// vertex track per renderable of the first model's visual nodes (handles 0, 1, ... in
    /// node-then-renderable order), each with a key frame per model holding its positions and
    /// normals. Answers the first model's first visual node, which the loader then holds.
    /// Null, with a log entry and before any track is made, when the list is empty, a list is
    /// shorter than `formats`, a model fails to load, has no visual node, or differs from the
    /// first in its visual nodes, renderables or vertex counts. Throws CErrorException
    /// ("Create Vertex Morph Key Frame Failure!\n") when a handle is taken already; the tracks
    /// made before stay.
    CSceneNode* LoadModelWithKeyframedAnimation(CAnimation* animation, const KeyframeModelList& models);

    /// Records the loader plug-ins ("*.so", matched case-sensitively) of the folder: the
    /// libraries that export makePlugin, getPluginType and getPluginName. Loading them runs
    /// their code, so only a folder and files that no other user can write to are trusted
    /// (others are refused, logged); every library loaded is logged. Unless `keep` is set the
    /// plug-ins found before are forgotten first. True when the list grew.
    static bool SearchPlugin(const std::wstring& folder, bool keep);

    /// Stored for the host; no reader consults it.
    void SetTexturesFilePath(const std::wstring& path);
    const std::wstring& GetTexturesFilePath() const { return m_texturesPath; }

    /// The lights of the latest FBX load, owned by the loader: the next load and the
    /// destructor delete them, so a host that keeps one copies it first.
    const LightList& GetLights() const { return m_lights; }
    NodeNameMap& GetSceneNodeName() { return m_nodeNames; }
    /// Assigns the setting's value to the variant and answers true when the latest load
    /// reported the key; otherwise false, the variant unchanged.
    bool GetGlobalSettingVariant(const std::wstring& key, CVariant& value) const;

protected:
    /// Enters or replaces the extension's format; only lower-case extensions without the dot
    /// are found again.
    static void RegisterModelFormat(const std::wstring& extension, EnModelFileFormat format);
    void ClearLights();

private:
    /// The node of the first plug-in of the name, or false when there is no such plug-in or
    /// it gives no object (logged).
    bool LoadThroughPlugin(const char* pluginName, const std::wstring& fileName, CAnimationManager* animationManager);

    CRefPtr<CSceneNode> m_node;
    NodeNameMap m_nodeNames;
    std::wstring m_texturesPath;
    SettingMap m_settings;
    LightList m_lights;
};

} // namespace kbe
