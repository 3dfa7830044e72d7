// The seeds of the import-library reader's fuzz target (fuzz/corpus/AssimpSceneFuzz), replayed
// through its scene builder and the conversion: each converts, and says what it was written to
// say, so that the seeds and the builder's grammar stay in step.

#include "Support/AssimpSceneBytes.h"
#include "Support/AssimpScenes.h"
#include "Support/LogCapture.h"
#include "Support/TestImages.h"

#include <Brannick/GAnimation.h>
#include <Brannick/GAssimpLoader.h>
#include <Brannick/GImportExportState.h>
#include <Brannick/GSceneNode.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace kbe::test {
namespace {

// One seed turned into a scene and converted, with the outputs kept in the base for the checks.
// The shared import state is reset before and after, so the track handles of a seed do not depend
// on the seeds that ran earlier.
struct CReplay : CAssimpOutputs
{
    explicit CReplay(const std::string& seed)
    {
        CImportExportState::Reset();
        const std::vector<std::uint8_t> bytes =
            ReadFileBytes(std::filesystem::path(BRANNICK_ASSIMP_SCENE_SEEDS) / seed);
        CAssimpLoader loader;
        // The model's path lies in a folder that is not meant to exist, so the result depends on
        // the seed's bytes and not on picture files that happen to be on the disk.
        root = LoadScene(loader, SceneFromBytes(bytes.data(), bytes.size()), L"/nowhere/model.fbx");
    }
    // The body of a destructor runs before the members go, so the reset happens while the root and
    // the log still exist.
    ~CReplay() { CImportExportState::Reset(); }

    CLogCapture log;
    CRefPtr<CSceneNode> root;
};

TEST(AssimpFuzzSeeds, EverySeedConverts)
{
    std::set<std::string> seeds;
    // Directory order is unspecified. The set sorts the names, so the seeds run in the same order
    // on every machine.
    for (const auto& entry : std::filesystem::directory_iterator(BRANNICK_ASSIMP_SCENE_SEEDS))
        seeds.insert(entry.path().filename().string());
    // Guards against a wrong or emptied folder, with which the loop below would check nothing and
    // pass.
    EXPECT_GE(seeds.size(), 9u);
    for (const std::string& seed : seeds) {
        const CReplay replay(seed);
        // This tests both directions at once: empty.bin has to give no root, and any other seed
        // has to give one.
        EXPECT_EQ(replay.root == nullptr, seed == "empty.bin") << seed;
    }
}

TEST(AssimpFuzzSeeds, EachSeedBuildsWhatItIsFor)
{
    {
        // The braces around each replay matter: its destructor resets the shared state before the
        // next one is built, and no two logs capture at the same time.
        const CReplay replay("pivot_root.bin");
        EXPECT_EQ(replay.names.at(replay.root.get()), L"Box") << "the chain from the root collapsed";
        EXPECT_EQ(*replay.settings.at(L"UnitScaleFactor").Get<float>(), 2.54f);
    }
    {
        const CReplay replay("faces.bin");
        // The mesh's name stands between the two signs in the message, and this mesh has none.
        EXPECT_TRUE(replay.log.Contains(L"Mesh ## drops 2 faces whose indices lie outside its 4 vertices", LL_REPORT));
        EXPECT_TRUE(replay.log.Contains(L"Node #Box# names the mesh 9, which the model does not have", LL_REPORT));
    }
    {
        const CReplay replay("textures_refused.bin");
        // The three names stand for a negative number, text that is no number and a number beyond
        // the list; each has to be refused by name.
        for (const wchar_t* name : {L"*-1", L"*abc", L"*99"})
            EXPECT_TRUE(
                replay.log.Contains(std::wstring(L"The model has no embedded texture #") + name + L"#", LL_REPORT))
                << name;
    }
    {
        const CReplay replay("long_names.bin");
        std::set<std::size_t> lengths;
        for (const auto& [node, name] : replay.names)
            lengths.insert(name.size());
        // An aiString holds 1024 bytes including the closing zero, so 1023 is the longest name
        // possible. The seed covers that limit and a length just below it.
        EXPECT_EQ(lengths, (std::set<std::size_t>{1000, 1023}));
    }
    {
        const CReplay replay("lights.bin");
        EXPECT_EQ(replay.lights.size(), 3u) << "undefined and ambient lights make none";
    }
    {
        const CReplay replay("animations.bin");
        // An animation's key is its own name and then the node's: an unnamed one for Box gives
        // "Box", and one named Box for the same node would give "BoxBox".
        EXPECT_TRUE(replay.manager.HasAnimation(L"Box")) << "the unnamed animation of Box";
        EXPECT_FALSE(replay.manager.HasAnimation(L"BoxBox")) << "the one of negative length";
        EXPECT_EQ(replay.manager.GetAnimation(L"Box")->GetNumNodeTracks(), 2u);
        EXPECT_TRUE(replay.log.Contains(L"Animation #Box# drops 2 keys whose times are no numbers", LL_REPORT));
    }
}

} // namespace
} // namespace kbe::test
