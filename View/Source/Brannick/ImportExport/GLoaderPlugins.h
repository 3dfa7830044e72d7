#pragma once

#include <System/DynamicLibrary.h>

#include <string>

namespace kbe {

class CModelLoaderPlugin;

/// One loader plug-in found by a search: its library stays loaded from the search for the
/// record's life, so that what is used is the file that was checked and loaded then.
struct CLoaderPluginInfo
{
    /// As the folder listing gives it, without folder.
    std::wstring fileName;
    /// As the search was given it.
    std::wstring folder;
    std::wstring type;
    std::wstring name;
    System::CDynamicLibrary module;
    using MakeFunction = CModelLoaderPlugin* (*)();
    MakeFunction makeFunction = nullptr;
};

namespace plugins {

/// CModelLoader::SearchPlugin.
bool SearchPlugins(const std::wstring& folder, bool keep);
/// The first record of the name (case counts), or null.
CLoaderPluginInfo* FindPlugin(const char* name);
/// A new object of the plug-in, or null.
CModelLoaderPlugin* MakePlugin(CLoaderPluginInfo& record);

} // namespace plugins

} // namespace kbe
