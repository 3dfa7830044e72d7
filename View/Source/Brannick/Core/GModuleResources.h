#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kbe {

/// The bytes of one of the library's own resources, compiled into it.
struct ModuleResource
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

/// The library's resource of that id and type (id 105, type "PNG": the built-in marker
/// atlas); empty when it carries none.
ModuleResource FindModuleResource(int id, std::wstring_view type);

} // namespace kbe
