/*
 * Holds a shader's source, defines, version and uniforms, and builds from them the text to be
 * compiled. The Load functions replace the source and the Add and Remove functions edit the rest;
 * none of them compiles anything. GetShaderStr joins the parts on each call, so later edits show
 * up in the next text without the stored source being changed. Errors are gathered by stage in a
 * separate object, whose compile errors also decide whether the shader counts as supported.
 */
#include <Brannick/GShader.h>

#include "Resources/GShaderFile.h"

#include <Brannick/GRenderContext.h>
#include <Brannick/GRenderEngineCapabilities.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStdStringTrans.h>

#include <System/RegularFile.h>
#include <System/SystemPaths.h>

#include <locale>
#include <sstream>
#include <string_view>

namespace kbe {

std::optional<std::string> ReadShaderFile(const std::wstring& path)
{
    // Read by the system's own calls: a stream would throw on a read error (EIO) instead of
    // answering nothing, and would wait for ever on a FIFO.
    return System::ReadRegularFile(System::ToNativePath(path), c_maxShaderFileBytes);
}

namespace {

// Empty text is dropped, so a stage that reports an empty log adds no error.
void AddText(std::vector<std::string>& list, const std::string& text)
{
    if (!text.empty())
        list.push_back(text);
}

// A fixed set of characters, independent of the locale and well defined for negative char values,
// which isspace is not.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Splits a "#version" directive that opens the source (after blank space) from the rest;
// answers false, and leaves both untouched, when the source does not open with one.
bool SplitVersionDirective(std::string_view source, std::string_view& directive, std::string_view& rest)
{
    std::size_t start = 0;
    while (start < source.size() && IsBlank(source[start]))
        ++start;
    if (start == source.size() || source[start] != '#')
        return false;
    // Blanks may stand between '#' and the keyword, as in "# version 330".
    std::size_t word = start + 1;
    while (word < source.size() && (source[word] == ' ' || source[word] == '\t'))
        ++word;
    constexpr std::string_view keyword = "version";
    if (source.substr(word, keyword.size()) != keyword)
        return false;
    const std::size_t after = word + keyword.size();
    // The keyword must end here, so a longer word such as "#versions" is not taken for the
    // directive.
    if (after < source.size() && !IsBlank(source[after]))
        return false;
    // Searching from start skips line breaks before the directive. For "\n# version 330\r\nint a;"
    // start is 1, the directive becomes "# version 330" without its '\r', and the rest is "int
    // a;".
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos)
        end = source.size();
    directive = source.substr(start, end - start);
    if (!directive.empty() && directive.back() == '\r')
        directive.remove_suffix(1);
    rest = end < source.size() ? source.substr(end + 1) : std::string_view();
    return true;
}

// As a default narrow stream writes a float (six significant digits, no trailing zeros),
// with '.' whatever the process locale.
std::string DefineValueText(float value)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    // 0.5 gives "0.5", 2.0 gives "2" with no decimal point, and 1234567 gives "1.23457e+06".
    text << value;
    return text.str();
}

} // namespace

void CShaderError::AddCreateError(const std::string& text)
{
    AddText(m_createErrors, text);
}
void CShaderError::AddLoadError(const std::string& text)
{
    AddText(m_loadErrors, text);
}
void CShaderError::AddCompileError(const std::string& text)
{
    AddText(m_compileErrors, text);
}
void CShaderError::AddLinkError(const std::string& text)
{
    AddText(m_linkErrors, text);
}

void CShaderError::AddParameterError(const std::string& name, const std::string& text)
{
    // Keyed by parameter name: a later text for the same name replaces the earlier one.
    if (!name.empty() && !text.empty())
        m_parameterErrors[name] = text;
}

bool CShaderError::IsNoError() const
{
    return IsNoLoadError() && IsNoCompileError() && IsNoLinkError() && IsNoParameterError();
}

CShader::CShader(const std::wstring& name, EnShaderType type) : CResource(name), m_type(type)
{ }

// Unlike Clone, this also carries over the compile result and the errors. The uniform map is
// copied, but both maps refer to the same uniform objects.
CShader::CShader(const CShader& other)
    : CResource(other), m_source(other.m_source), m_type(other.m_type), m_profile(other.m_profile),
      m_compiled(other.m_compiled), m_error(other.m_error), m_defines(other.m_defines), m_version(other.m_version),
      m_uniforms(other.m_uniforms), m_language(other.m_language)
{ }

CShader& CShader::operator=(const CShader& other)
{
    CResource::operator=(other);
    m_source = other.m_source;
    m_type = other.m_type;
    m_profile = other.m_profile;
    m_compiled = other.m_compiled;
    m_error = other.m_error;
    m_defines = other.m_defines;
    m_version = other.m_version;
    m_uniforms = other.m_uniforms;
    m_language = other.m_language;
    return *this;
}

CShader::~CShader() = default;

bool CShader::LoadShaderFromFile(const std::wstring& path)
{
    const std::optional<std::string> content = ReadShaderFile(path);
    if (!content) {
        CSingleton<CLogManager>::GetInstance().Log(L"Open File Failed: " + path, LL_FAILED_OPERATION);
        return false;
    }
    // The source ends at the first NUL byte, as a C string would; with none, find answers npos and
    // the whole file is kept. A failed read leaves the earlier source in place.
    m_source = content->substr(0, content->find('\0'));
    return true;
}

void CShader::LoadShaderFromStr(const char* text)
{
    m_source = text ? text : "";
}

void CShader::LoadShaderFromStr(const std::string& text)
{
    m_source = text;
}

void CShader::AddVersionDefine(const std::wstring& version)
{
    m_version = GStdStringTrans::WstringToString(version);
}

void CShader::AddPreprocessDefine(const std::wstring& name, float value)
{
    // Setting a name again replaces its value, so a define is never written twice.
    m_defines[GStdStringTrans::WstringToString(name)] = value;
}

void CShader::RemovePreprocessCode(const std::wstring& name)
{
    m_defines.erase(GStdStringTrans::WstringToString(name));
}

CShaderUniform* CShader::AddAutoLinkUniform(const std::string& name, CShaderUniform::EnAutoLinkSourceType source,
                                            unsigned int index)
{
    CRefPtr<CShaderUniform> uniform = new CShaderUniform(name);
    uniform->SetAutoLinkSourceType(source);
    uniform->SetAutoLinkSourceIndex(index);
    // The map's reference keeps the uniform alive after the local one goes. An entry of the same
    // name is replaced, so a pointer returned earlier for it may no longer be valid.
    m_uniforms[name] = uniform;
    return uniform.get();
}

void CShader::AddInternalUniform(CShaderUniform* uniform)
{
    if (uniform)
        m_uniforms[uniform->GetName()] = uniform;
}

void CShader::RemoveAutoLinkUniform(const std::string& name)
{
    m_uniforms.erase(name);
}

std::string CShader::GetShaderStr() const
{
    // With nothing to insert, the source goes out unchanged, its own directive included.
    if (m_defines.empty() && m_version.empty())
        return m_source;
    std::string_view version = m_version;
    std::string_view body = m_source;
    std::string_view ownVersion;
    // The split has to be the first operand: it also strips the source's directive from body when
    // m_version is set, so that two directives never come out. A set m_version wins over the
    // source's own.
    if (SplitVersionDirective(m_source, ownVersion, body) && m_version.empty())
        version = ownVersion;
    // GLSL wants the version directive ahead of the defines. Source "#version 330\nvoid main(){}"
    // with A = 0.5 gives "#version 330\n#define A 0.5\nvoid main(){}". m_version is written as it
    // stands, so it must hold the whole directive line.
    std::string text(version);
    text += '\n';
    for (const auto& [name, value] : m_defines) {
        text += "#define ";
        text += name;
        text += ' ';
        text += DefineValueText(value);
        text += '\n';
    }
    text += body;
    return text;
}

bool CShader::IsCompleted() const
{
    // Before loading, having source text is enough; once loaded, the compile result decides.
    if (GetState() != STATE_LOADED)
        return !m_source.empty();
    return m_compiled;
}

bool CShader::IsSupported() const
{
    if (!m_error.IsNoCompileError())
        return false;
    const CResourceContext* context = CResourceContext::GetInstance();
    // Without a current context there are no capabilities to ask, and the answer is false.
    const CRenderEngineCapabilities* capabilities = context ? context->GetRenderCapabilities() : nullptr;
    return capabilities && capabilities->IsShaderProfileSupported(m_profile);
}

CShader* CShader::Clone() const
{
    // Only the inputs are copied onto the sibling, not m_compiled or m_error, so the copy does not
    // pass for compiled on this shader's account.
    CShader* copy = CreateSibling(GetName());
    copy->m_source = m_source;
    copy->m_profile = m_profile;
    copy->m_defines = m_defines;
    copy->m_version = m_version;
    copy->m_uniforms = m_uniforms;
    return copy;
}

} // namespace kbe
