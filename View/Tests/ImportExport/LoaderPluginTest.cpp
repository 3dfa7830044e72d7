// Loader plug-ins: the search of a folder and the loads through the plug-ins found.

#include "Support/LogCapture.h"
#include "Support/TempDir.h"
#include "Support/TestModels.h"

#include <Brannick/GGroupNode.h>
#include <Brannick/GModelLoader.h>

#include <Orvell/CRefPtr.h>

#include <System/Utf8.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace kbe::test {
namespace {

namespace fs = std::filesystem;

// Assumes path.string() is UTF-8, so a name in another encoding would not survive the conversion.
std::wstring Wide(const fs::path& path)
{
    return System::Utf8ToWide(path.string());
}

/// A folder of plug-ins and other files, writable by its owner alone.
class CPluginFolder
{
public:
    // The mode is replaced, not added to, so whatever the umask left, neither group nor others can
    // write here. SearchPlugin refuses a folder that they can write.
    CPluginFolder() { fs::permissions(Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec); }
    const fs::path& Path() const { return m_dir.Path(); }
    std::wstring Name() const { return Wide(Path()); }

    /// The library copied under the name.
    void Add(const char* library, const std::string& name) const
    {
        const fs::path to = Path() / name;
        // Without copy options an existing target is an error, so each name can be added to a
        // folder once.
        fs::copy_file(library, to);
        // Set after the copy, since the copy can take over the mode of the built library, and a
        // plug-in its group can write is refused.
        fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    }
    void AddText(const std::string& name, const std::string& text) const { m_dir.WriteFile(name, text); }

private:
    CTempDir m_dir;
};

/// The tag of the plug-in that made the node (its x translation), 0 for a node of no plug-in,
/// -1 for none.
int Tag(CSceneNode* node)
{
    if (!node)
        return -1;
    // The translation is cut to an int, so plug-ins need whole, distinct x values to be told
    // apart: 1, 2 and 4 are expected below. A node without a transform counts as 0.
    const CMatrix4<float>* transform = node->GetTransform();
    return transform ? int(transform->GetTranslation().x) : 0;
}

/// How many entries hold the text.
int Mentions(const CLogCapture& log, const std::wstring& text, std::optional<EnLogLevel> level = std::nullopt)
{
    // An empty text is found in every message, so Mentions(log, L"", level) counts all entries of
    // that level.
    int count = 0;
    for (const auto& entry : log.Entries())
        count += entry.message.find(text) != std::wstring::npos && (!level || entry.level == *level);
    return count;
}

// Must match the loader's message to the letter, because the tests search the log for it.
std::wstring Loading(const fs::path& library)
{
    return L"Loading the library #" + Wide(library) + L"# as a loader plug-in";
}

// The pointer is borrowed: the loader holds a reference that a later load can release. A caller
// that needs the node longer puts it in a CRefPtr.
CSceneNode* Load(CModelLoader& loader, const std::wstring& file)
{
    return loader.LoadModel(CModelLoader::MFF_BY_EXTENSION, file, false, false, true, 1.0, nullptr, nullptr, false,
                            true);
}

// Each test fills the plug-in list through SearchPlugin and TearDown replaces it by that of an
// empty folder. The folder is a member, so it still exists when TearDown runs.
class LoaderPlugins : public ::testing::Test
{
protected:
    // The list is the process's: no test leaves plug-ins for the next.
    void TearDown() override { CModelLoader::SearchPlugin(Wide(m_empty.Path()), false); }

    CTempDir m_empty;
};

TEST_F(LoaderPlugins, TheFolderTableRecordsThePluginsAloneWhateverItsNameEndsWith)
{
    // Six entries, one for each way through the search: a good plug-in, a text file, two libraries
    // without makePlugin, a library with an upper-case ending and a folder named like a library.
    // Only the first may be recorded.
    CPluginFolder folder;
    folder.Add(BRANNICK_TEST_PLUGIN_FbxPluginA, "good.so");
    folder.AddText("x.so", "not a library");
    folder.Add(BRANNICK_TEST_PLUGIN_NoMakePlugin, "nomake.so");
    folder.Add(BRANNICK_TEST_PLUGIN_NameOnlyPlugin, "nameonly.so");
    folder.Add(BRANNICK_TEST_PLUGIN_FbxPluginB, "UPPER.SO");
    fs::create_directory(folder.Path() / "extra.so");
    // Both spellings must log the same library paths, with a single slash between folder and file.
    for (const std::wstring& name : {folder.Name(), folder.Name() + L"/"}) {
        SCOPED_TRACE(System::WideToUtf8(name));
        // SearchPlugin's answer depends on the records already there, so the second pass must not
        // start with those of the first.
        CModelLoader::SearchPlugin(Wide(m_empty.Path()), false);
        const CLogCapture log;
        EXPECT_TRUE(CModelLoader::SearchPlugin(name, false));
        // The entry is written for each library tried, even one that fails to load or has no
        // makePlugin, so it is no sign of success.
        for (const char* file : {"good.so", "x.so", "nomake.so", "nameonly.so"})
            EXPECT_TRUE(log.Contains(Loading(folder.Path() / file), LL_REPORT)) << file;
        EXPECT_EQ(Mentions(log, L"UPPER.SO"), 0);
        EXPECT_EQ(Mentions(log, L"extra.so"), 0);
        EXPECT_EQ(Mentions(log, L"The loader plug-in #" + Wide(folder.Path() / "x.so") + L"# cannot be loaded: ",
                           LL_FAILED_OPERATION),
                  1);
        // The single failure is that of x.so, counted just above; nomake.so and nameonly.so are
        // passed over without one.
        EXPECT_EQ(Mentions(log, L"", LL_FAILED_OPERATION), 1) << "libraries without makePlugin are no plug-ins";
        CModelLoader loader;
        // The test writes no house.fbx: the plug-in gives its tagged node without one. Tag 2 here
        // would mean that UPPER.SO had been recorded.
        EXPECT_EQ(Tag(Load(loader, L"house.fbx")), 1) << "the good plug-in reads FBX files";
    }
}

// Plug-ins are told apart by the name they report, compared with its case, not by their file
// names: both folders hold an a.so and a b.so.
TEST_F(LoaderPlugins, ASearchWithKeepAddsToTheListAndTheFirstRecordOfTheExactNameWins)
{
    CPluginFolder first;
    first.Add(BRANNICK_TEST_PLUGIN_LowerCasePlugin, "a.so");
    first.Add(BRANNICK_TEST_PLUGIN_FbxPluginA, "b.so");
    CPluginFolder second;
    second.Add(BRANNICK_TEST_PLUGIN_FbxPluginB, "a.so");
    second.Add(BRANNICK_TEST_PLUGIN_AssimpPlugin, "b.so");

    EXPECT_TRUE(CModelLoader::SearchPlugin(first.Name(), false));
    EXPECT_TRUE(CModelLoader::SearchPlugin(first.Name(), true)) << "the same plug-ins again";
    EXPECT_TRUE(CModelLoader::SearchPlugin(second.Name(), true));
    CModelLoader loader;
    // The extension is matched in any case, unlike the plug-in's name. FbxPluginB, recorded later
    // under the same exact name, would give 2.
    EXPECT_EQ(Tag(Load(loader, L"house.FBX")), 1) << "\"kbefbxplugin\" is not the FBX plug-in; the first record wins";
    for (const wchar_t* file : {L"house.dae", L"house.stl", L"house.ply"})
        EXPECT_EQ(Tag(Load(loader, file)), 4) << System::WideToUtf8(file);

    // False is no failure here: the second folder's plug-ins replace the list, as the next load
    // shows with tag 2 instead of 1.
    EXPECT_FALSE(CModelLoader::SearchPlugin(second.Name(), false)) << "as many records as before";
    EXPECT_EQ(Tag(Load(loader, L"house.fbx")), 2) << "the earlier records are gone";
}

TEST_F(LoaderPlugins, APluginWithoutAnObjectLeavesTheFileToTheImportLibrary)
{
    CPluginFolder folder;
    folder.Add(BRANNICK_TEST_PLUGIN_NoObjectPlugin, "none.so");
    ASSERT_TRUE(CModelLoader::SearchPlugin(folder.Name(), false));
    const fs::path box = TestModelFile("FBX/box.fbx");
    // The message is due before the import library reads anything, so a missing file serves when
    // the test models are not installed.
    const std::wstring file = box.empty() ? std::wstring(L"missing.fbx") : Wide(box);
    CModelLoader loader;
    const CLogCapture log;
    const CRefPtr<CSceneNode> node = Load(loader, file);
    EXPECT_TRUE(log.Contains(
        L"The loader plug-in #KBEFbxPlugin# (none.so) gives no object: the import library reads #" + file + L"#",
        LL_FAILED_OPERATION));
    if (!box.empty()) {
        // Tag 0 tells the import library's node both from no node (-1) and from one a plug-in has
        // tagged.
        EXPECT_EQ(Tag(node.get()), 0) << "the import library read the box";
    }
}

TEST_F(LoaderPlugins, FoldersAndFilesOtherUsersCanChangeAreRefused)
{
    CPluginFolder open;
    open.Add(BRANNICK_TEST_PLUGIN_FbxPluginA, "good.so");
    fs::permissions(open.Path(), fs::perms::others_write | fs::perms::group_write, fs::perm_options::add);
    CPluginFolder writable;
    writable.Add(BRANNICK_TEST_PLUGIN_FbxPluginA, "shared.so");
    // Group write alone is enough to refuse the file. The folder keeps its strict mode, or the
    // search would stop there and never check the file.
    fs::permissions(writable.Path() / "shared.so", fs::perms::group_write, fs::perm_options::add);
    const CTempDir missing;
    const struct
    {
        std::wstring folder;
        std::wstring message;
    } cases[] = {
        {open.Name(), L"The loader plug-ins of #" + open.Name() + L"# are refused: the folder can be written"},
        {writable.Name(),
         L"The loader plug-in #" + Wide(writable.Path() / "shared.so") + L"# is refused: the file can be written"},
        {Wide(missing.Path() / "none"), L"are refused: the folder cannot be read"},
        {L"", L"No folder is named"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(System::WideToUtf8(c.folder));
        const CLogCapture log;
        EXPECT_FALSE(CModelLoader::SearchPlugin(c.folder, false));
        // Stops the test on an empty log, where front() would be undefined.
        ASSERT_FALSE(log.Entries().empty());
        // The refusal must be the first entry, so nothing was logged before it.
        EXPECT_NE(log.Entries().front().message.find(c.message), std::wstring::npos)
            << System::WideToUtf8(log.Entries().front().message);
        EXPECT_EQ(Mentions(log, L"Loading the library"), 0) << "nothing of the folder ran";
    }
}

TEST_F(LoaderPlugins, ANodeOfAPluginOutlivesItsLoaderAndTheRecord)
{
    CRefPtr<CSceneNode> node;
    {
        // At the end of this block the loader goes first, then the folder with its library,
        // leaving the node with the reference held outside.
        CPluginFolder folder;
        folder.Add(BRANNICK_TEST_PLUGIN_FbxPluginA, "good.so");
        ASSERT_TRUE(CModelLoader::SearchPlugin(folder.Name(), false));
        CModelLoader loader;
        node = Load(loader, L"house.fbx");
        ASSERT_EQ(Tag(node.get()), 1);
        // The library file goes too.
    }
    // Drops the record too; false is expected, as the folder has no plug-ins.
    EXPECT_FALSE(CModelLoader::SearchPlugin(Wide(m_empty.Path()), false));
    // The node's type, and its destructor, are the plug-in's code.
    const CRefPtr<CGroupNode> parent = new CGroupNode;
    parent->AddChild(node.get());
    EXPECT_EQ(parent->NumChildren(), 1u);
    EXPECT_NE(dynamic_cast<CGroupNode*>(node.get()), nullptr);
    // RemoveChild needs the address after the next line gives up the test's reference. From then
    // on the parent alone keeps the node alive, so the removal destroys it and the plug-in's code
    // must still be mapped.
    CSceneNode* child = node.get();
    node = nullptr;
    EXPECT_TRUE(parent->RemoveChild(child)) << "the last reference goes through the plug-in's destructor";
}

} // namespace
} // namespace kbe::test
