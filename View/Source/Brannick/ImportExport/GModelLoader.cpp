/*
 * Loads a model file into a scene node, with the reader chosen by a given format or by the file's
 * extension. 3DS and OBJ have readers of their own; FBX, DAE, STL and PLY go to a plug-in if an
 * earlier search found it, and otherwise to the import library. The loader holds the node, lights,
 * node names and settings of its latest load. The key-framed variant runs the ordinary load once
 * per key model, checks that the models match, and then makes morph tracks on the first one.
 */
#include <Brannick/GModelLoader.h>

#include "GLoaderPlugins.h"

#include <Brannick/G3DSLoader.h>
#include <Brannick/GAnimation.h>
#include <Brannick/GAssimpLoader.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GKeyFrame.h>
#include <Brannick/GLight.h>
#include <Brannick/GModelLoaderPlugin.h>
#include <Brannick/GObjReader.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GVertexAnimationTrack.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <cwctype>
#include <memory>

namespace kbe {

namespace {

void Log(const std::wstring& message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

/// The format table, filled on its first use: a name's format does not depend on whether a
/// loader has been made yet.
std::unordered_map<std::wstring, std::int32_t>& FormatTable()
{
    auto& formats = CImportExportState::GetInstance().modelFormats;
    // Emptiness itself marks the table as unfilled, so one that has been emptied gets the built-in
    // formats back on its next use, though not those registered later.
    if (formats.empty()) {
        const std::pair<const wchar_t*, CModelLoader::EnModelFileFormat> entries[] = {
            {L"3ds", CModelLoader::MFF_3DS}, {L"obj", CModelLoader::MFF_OBJ}, {L"fbx", CModelLoader::MFF_FBX},
            {L"dae", CModelLoader::MFF_DAE}, {L"stl", CModelLoader::MFF_STL}, {L"ply", CModelLoader::MFF_PLY}};
        for (const auto& [extension, format] : entries)
            formats.emplace(extension, format);
    }
    return formats;
}

/// The primitive renderables of a key model: its visual nodes in traversal order, each with
/// its renderables in order (null for one of another kind).
using KeyModelRenderables = std::vector<std::vector<CPrimitiveRenderable*>>;

KeyModelRenderables CollectRenderables(CSceneNode* node)
{
    CFindVisualNodeVisitor visitor;
    node->AcceptVisitor(&visitor);
    KeyModelRenderables model;
    for (CVisualNode* visual : visitor.GetVisualNodeArray()) {
        auto& renderables = model.emplace_back();
        // The null for another kind of renderable keeps its place, so that [j][k] means the same
        // renderable in all key models.
        for (std::uint32_t k = 0; k < visual->GetRenderableCount(); ++k)
            renderables.push_back(dynamic_cast<CPrimitiveRenderable*>(visual->GetRenderable(k)));
    }
    return model;
}

std::size_t VertexCount(const CPrimitiveRenderable& renderable)
{
    std::vector<CVec3<float>> positions;
    renderable.GetVertexArray(positions);
    return positions.size();
}

/// Why key model m cannot be morphed with the first (empty when it can): the first model's
/// every visual node and primitive renderable must have its counterpart, with as many
/// vertices.
std::wstring KeyModelMismatch(const KeyModelRenderables& first, const KeyModelRenderables& model)
{
    // The counts of visual nodes must be equal, while a node may have more renderables than its
    // counterpart; the extra ones take no part in the morph.
    if (model.size() != first.size())
        return L"it has " + std::to_wstring(model.size()) + L" visual nodes, the first model " +
            std::to_wstring(first.size());
    for (std::size_t j = 0; j < first.size(); ++j) {
        if (model[j].size() < first[j].size())
            return L"its visual node " + std::to_wstring(j) + L" has fewer renderables than the first model's";
        for (std::size_t k = 0; k < first[j].size(); ++k) {
            // What is no primitive renderable in the first model gets no track, so its counterpart
            // does not matter.
            if (!first[j][k])
                continue;
            if (!model[j][k] || VertexCount(*model[j][k]) != VertexCount(*first[j][k]))
                return L"renderable " + std::to_wstring(k) + L" of its visual node " + std::to_wstring(j) +
                    L" differs from the first model's in kind or vertex count";
        }
    }
    return {};
}

} // namespace

CModelLoader::CModelLoader()
{
    FormatTable();
    CImportExportState& state = CImportExportState::GetInstance();
    state.load3dsProgressEvent = c_loadProgress;
    state.importLibraryProgressEvent = c_loadProgress;
}

// The lights are held by plain pointers and belong to the loader, so they must be deleted here.
CModelLoader::~CModelLoader()
{
    ClearLights();
}

// "Ship.OBJ" is looked up as "obj". A name without a dot or with an unknown extension gives
// MFF_BY_EXTENSION, which LoadModel then reports as not supported.
CModelLoader::EnModelFileFormat CModelLoader::GetModelFormat(const std::wstring& fileName)
{
    const std::size_t dot = fileName.rfind(L'.');
    if (dot == std::wstring::npos)
        return MFF_BY_EXTENSION;
    std::wstring extension = fileName.substr(dot + 1);
    for (wchar_t& c : extension)
        c = wchar_t(std::towlower(std::wint_t(c)));
    const auto& formats = FormatTable();
    const auto found = formats.find(extension);
    return found == formats.end() ? MFF_BY_EXTENSION : EnModelFileFormat(found->second);
}

// The extension must be given in lower case and without its dot, as the lookup searches in that
// form. A known extension gets the new format, for all loaders of the process.
void CModelLoader::RegisterModelFormat(const std::wstring& extension, EnModelFileFormat format)
{
    FormatTable()[extension] = format;
}

CSceneNode* CModelLoader::LoadModel(EnModelFileFormat format, const std::wstring& fileName, bool buildBatch,
                                    bool buildGroup, bool applyScale, double scale, IObserver* observer,
                                    CAnimationManager* animationManager, bool mergeRenderables, bool collapsePivotNodes)
{
    if (format == MFF_BY_EXTENSION)
        format = GetModelFormat(fileName);
    // The results of the load before go first, so a reader that supplies none leaves them empty.
    // Pointers to the earlier lights are invalid from here on.
    m_nodeNames.clear();
    m_settings.clear();
    ClearLights();
    switch (format) {
    case MFF_3DS: {
        C3DSLoader reader(buildBatch, mergeRenderables, applyScale, scale);
        if (observer)
            reader.Attach(observer);
        m_node = reader.Load(fileName);
        break;
    }
    case MFF_OBJ: {
        obj::CObjReader reader;
        if (!reader.Read(fileName)) {
            m_node = nullptr;
        } else if (buildGroup) {
            const CRefPtr<CGroupNode> group = new CGroupNode;
            m_node = group.get();
            reader.BuildGroupNode(group.get());
        } else {
            const CRefPtr<CVisualNode> visual = new CVisualNode;
            m_node = visual.get();
            reader.BuildVisualNode(visual.get());
        }
        break;
    }
    case MFF_FBX:
        // The plug-in gets just the file name and the animation manager. A model read by it
        // therefore leaves lights, node names and settings empty; the library reader fills them.
        if (!LoadThroughPlugin("KBEFbxPlugin", fileName, animationManager)) {
            CAssimpLoader reader;
            if (observer)
                reader.Attach(observer);
            m_node = reader.Load(fileName, animationManager, collapsePivotNodes, &m_lights, &m_nodeNames, &m_settings);
        }
        break;
    case MFF_DAE:
    case MFF_STL:
    case MFF_PLY:
        if (!LoadThroughPlugin("KBEAssimpPlugin", fileName, animationManager)) {
            CAssimpLoader reader;
            // For these formats the pivot argument is fixed to true whatever the caller asked, and
            // no lights, node names or settings are collected.
            m_node = reader.Load(fileName, animationManager, true, nullptr, nullptr, nullptr);
        }
        break;
    default:
        Log(L"file format not supported for ModelLoader: " + fileName, LL_FAILED_OPERATION);
        return nullptr;
    }
    // The loader holds the node for its callers; one that needs it after the next load must take a
    // reference of its own.
    return m_node.get();
}

// The answer tells whether a plug-in did the reading, not whether it succeeded: when its Load
// returns null, the answer is still true and the import library is not tried. False means that
// there is no such plug-in or that it gave no object.
bool CModelLoader::LoadThroughPlugin(const char* pluginName, const std::wstring& fileName,
                                     CAnimationManager* animationManager)
{
    CLoaderPluginInfo* record = plugins::FindPlugin(pluginName);
    if (!record)
        return false;
    // The plug-in object lives for this one load; the record, and with it the library, stays for
    // the next.
    const std::unique_ptr<CModelLoaderPlugin> plugin(plugins::MakePlugin(*record));
    if (!plugin) {
        Log(L"The loader plug-in #" + record->name + L"# (" + record->fileName +
                L") gives no object: the import library reads #" + fileName + L"#",
            LL_FAILED_OPERATION);
        return false;
    }
    m_node = plugin->Load(fileName, animationManager);
    return true;
}

CSceneNode* CModelLoader::LoadModelWithKeyframedAnimation(CAnimation* animation, const KeyframeModelList& models)
{
    const std::size_t count = models.formats.size();
    if (count == 0)
        return nullptr;
    // Times and file names may be longer than the formats, whose count decides; the surplus is
    // ignored.
    if (!animation || models.times.size() < count || models.fileNames.size() < count) {
        Log(L"A key-framed model animation needs an animation and a time and a file name per key model",
            LL_INVALID_ARGUMENT);
        return nullptr;
    }
    std::vector<CRefPtr<CSceneNode>> roots;
    std::vector<KeyModelRenderables> keyModels;
    for (std::size_t m = 0; m < count; ++m) {
        // LoadModel replaces m_node on every round, so the root needs a reference here to outlive
        // the next one. All key models are loaded with the same options, without merging, so that
        // their renderables can be compared one by one.
        const CRefPtr<CSceneNode> root =
            LoadModel(models.formats[m], models.fileNames[m], false, false, true, 1.0, nullptr, nullptr, false, true);
        if (!root) {
            Log(L"The key model #" + models.fileNames[m] + L"# cannot be loaded: no animation is made",
                LL_FAILED_OPERATION);
            return nullptr;
        }
        roots.push_back(root);
        keyModels.push_back(CollectRenderables(root.get()));
        // The first model is compared with itself and passes, so it needs no special case.
        // Refusing a model without visual nodes is also what allows front() to be used at the end.
        const std::wstring mismatch = keyModels.back().empty() ? std::wstring(L"it has no visual node")
                                                               : KeyModelMismatch(keyModels.front(), keyModels.back());
        if (!mismatch.empty()) {
            Log(L"The key model #" + models.fileNames[m] + L"# cannot be morphed: " + mismatch, LL_FAILED_OPERATION);
            return nullptr;
        }
    }

    // All key models are loaded and checked before the first track is made, so a mismatch leaves
    // the animation untouched.
    const KeyModelRenderables& first = keyModels.front();
    std::uint16_t handle = 0;
    std::vector<CVec3<float>> positions;
    std::vector<CVec3<float>> normals;
    for (std::size_t j = 0; j < first.size(); ++j) {
        for (std::size_t k = 0; k < first[j].size(); ++k) {
            if (!first[j][k]) {
                Log(L"Renderable " + std::to_wstring(k) + L" of visual node " + std::to_wstring(j) +
                        L" is not a primitive renderable: it is not morphed",
                    LL_REPORT);
                continue;
            }
            // Handles number the morphed renderables alone: if the first model has a primitive,
            // another kind and a primitive, the two tracks get 0 and 1.
            CVertexAnimationTrack* track = animation->CreateVertexTrack(handle++, first[j][k]);
            if (!track)
                KBE_THROW(L"Create Vertex Morph Key Frame Failure!\n");
            // Each track gets one key frame per model: 2 primitive renderables and 3 key models
            // make 2 tracks of 3 key frames. The earlier check guarantees that [m][j][k] exists
            // and is not null.
            for (std::size_t m = 0; m < count; ++m) {
                keyModels[m][j][k]->GetVertexArray(positions);
                keyModels[m][j][k]->GetNormalArray(normals);
                track->CreateVertexMorphKeyFrame(models.times[m])->SetVertexList(positions)->SetNormalList(normals);
            }
        }
    }
    CFindVisualNodeVisitor visitor;
    roots.front()->AcceptVisitor(&visitor);
    // The result is the first visual node of the first model, not its root. m_node has to take its
    // reference before the list of roots is destroyed on return.
    m_node = visitor.GetVisualNodeArray().front();
    return m_node.get();
}

void CModelLoader::SetTexturesFilePath(const std::wstring& path)
{
    if (&path != &m_texturesPath)
        m_texturesPath = path;
}

// The value stays untouched when the key is missing. The settings are those of the latest load.
bool CModelLoader::GetGlobalSettingVariant(const std::wstring& key, CVariant& value) const
{
    const auto found = m_settings.find(key);
    if (found == m_settings.end())
        return false;
    value = found->second;
    return true;
}

bool CModelLoader::SearchPlugin(const std::wstring& folder, bool keep)
{
    return plugins::SearchPlugins(folder, keep);
}

void CModelLoader::ClearLights()
{
    for (CLight* light : m_lights)
        delete light;
    // The list is emptied with the deletion, so that the next load or the destructor does not
    // delete the same lights again.
    m_lights.clear();
}

} // namespace kbe
