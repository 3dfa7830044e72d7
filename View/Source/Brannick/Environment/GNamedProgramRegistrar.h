#pragma once

// Programs that the engine's users know only by their name ("Skybox"): no source of them is
// held in the library; the stages ship under the resource folder as Shaders/<name>_vs.glsl
// and Shaders/<name>_fs.glsl, and the registrar builds the program from them at the first
// request that finds no complete program of that name. A new program of this kind is one
// line in the registrar's table.

#include <string>

namespace kbe {

class CShaderProgram;

class CNamedProgramRegistrar
{
public:
    /// The program of the name from the shader program manager, given its stages from their
    /// files when it is not complete; check IsCompleted, since a missing file leaves it
    /// incomplete. Null for a name outside the table or without a program manager.
    static CShaderProgram* GetOrCreate(const std::wstring& name);

    CNamedProgramRegistrar() = delete;
};

} // namespace kbe
