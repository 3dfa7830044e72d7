// The import-library reader's conversion of Assimp scenes built in memory from the input
// bytes (View/Tests/Support/AssimpSceneBytes.h gives the grammar): pivot chains, long names,
// faces that reach past their vertices, embedded texture names and texels, metadata of any
// type, lights, and animations of odd lengths and key times, which one frame then plays.
// Assimp's own parsers are not fuzzed. The nodes are built over the recording backend;
// textures named as files are looked for in an empty scratch folder. Seeds:
// fuzz/corpus/AssimpSceneFuzz (written by make_assimp_seeds.py).

#include "FuzzSupport.h"

#include "Support/AssimpSceneBytes.h"
#include "Support/AssimpScenes.h"
#include "Support/TestBackend.h"

#include <Brannick/GImportExportState.h>
#include <Brannick/GSceneNode.h>

#include <System/Utf8.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kbe::fuzz::SilenceLog();
    const kbe::test::CTestBackend backend;
    // Each input starts from fresh track handles, so that a finding replays alone.
    kbe::CImportExportState::Reset();
    kbe::test::CAssimpOutputs outputs;
    kbe::CAssimpLoader loader;
    const kbe::CRefPtr<kbe::CSceneNode> root =
        outputs.LoadScene(loader, kbe::test::SceneFromBytes(data, size),
                          kbe::System::Utf8ToWide((kbe::fuzz::ScratchFolder() / "model.fbx").string()));
    outputs.time.Step(0.5);
    outputs.manager.ApplySceneAnimations();
    return 0;
}
