/*
 * Links GLSL stages into an OpenGL program object and passes the engine's uniform values to it.
 * LoadImpl is the centre: it drops the last link, collects the compiled stages, links them, then
 * caches the active uniforms and attribute locations and gives the samplers their texture units.
 * SetUniform looks a value up in that cache, compares its shape with the uniform's and converts
 * between float and double where they differ. Touch compares the stages recorded at the last link
 * with the present ones and asks for a reload when they differ. Unlink empties the whole record
 * and runs before each load, unload, free and destruction.
 */
#include "GLShaderProgram.h"

#include "GLError.h"

#include <BrannickGL/GLObjectNames.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStdStringTrans.h>

#include <GL/glext.h>

#include <algorithm>
#include <cstdio>
#include <regex>

namespace kbe {
namespace {

// The shape of a value: its kind of number, its components and, for a matrix, its columns.
struct CValueShape
{
    enum EnKind
    {
        NONE,
        INTEGER,
        FLOAT,
        DOUBLE
    } kind = NONE;
    int components = 0;
    int columns = 0;

    // Called on the uniform's shape with the value's as argument. Float and double stand in for
    // each other because SetUniform converts them, while integers fit integers alone. A double 3 x
    // 3 matrix (9 components, 3 columns) fits a float one; a float vec3 does not fit a vec4. NONE
    // fits nothing, not even NONE.
    bool Fits(const CValueShape& value) const
    {
        const bool numbers = (kind == INTEGER && value.kind == INTEGER) ||
            ((kind == FLOAT || kind == DOUBLE) && (value.kind == FLOAT || value.kind == DOUBLE));
        return numbers && components == value.components && columns == value.columns;
    }
};

// Describes one element: an array of matrices has the same shape as a single matrix, and the
// number of elements comes from GetArraySize in SetUniform.
CValueShape ShapeOf(CShaderParameter::EnDataType type)
{
    using P = CShaderParameter;
    switch (type) {
    case P::DT_NONE:
        return {};
    case P::DT_BOOL:
    case P::DT_INT:
        return {CValueShape::INTEGER, 1};
    case P::DT_SCALAR4:
    case P::DT_FLOAT:
        return {CValueShape::FLOAT, 1};
    case P::DT_DOUBLE:
        return {CValueShape::DOUBLE, 1};
    case P::DT_INT_VEC2:
        return {CValueShape::INTEGER, 2};
    case P::DT_FLOAT_VEC2:
        return {CValueShape::FLOAT, 2};
    case P::DT_DOUBLE_VEC2:
        return {CValueShape::DOUBLE, 2};
    case P::DT_INT_VEC3:
        return {CValueShape::INTEGER, 3};
    case P::DT_FLOAT_VEC3:
        return {CValueShape::FLOAT, 3};
    case P::DT_DOUBLE_VEC3:
        return {CValueShape::DOUBLE, 3};
    case P::DT_INT_VEC4:
        return {CValueShape::INTEGER, 4};
    case P::DT_FLOAT_VEC4:
        return {CValueShape::FLOAT, 4};
    case P::DT_DOUBLE_VEC4:
        return {CValueShape::DOUBLE, 4};
    case P::DT_FLOAT_MAT3:
    case P::DT_FLOAT_MAT3_ARRAY:
        return {CValueShape::FLOAT, 9, 3};
    case P::DT_DOUBLE_MAT3:
    case P::DT_DOUBLE_MAT3_ARRAY:
        return {CValueShape::DOUBLE, 9, 3};
    case P::DT_FLOAT_MAT4:
    case P::DT_FLOAT_MAT4_ARRAY:
        return {CValueShape::FLOAT, 16, 4};
    case P::DT_DOUBLE_MAT4:
    case P::DT_DOUBLE_MAT4_ARRAY:
        return {CValueShape::DOUBLE, 16, 4};
    }
    // Reached for a value outside the enumeration's listed ones; the empty shape makes SetUniform
    // report it instead of reading its data.
    return {};
}

// Samplers and images take a texture unit, an integer; unsigned numbers and matrices that
// are not square take no value of the engine.
CValueShape ShapeOfGL(GLenum type)
{
    switch (type) {
    case GL_FLOAT:
        return {CValueShape::FLOAT, 1};
    case GL_FLOAT_VEC2:
        return {CValueShape::FLOAT, 2};
    case GL_FLOAT_VEC3:
        return {CValueShape::FLOAT, 3};
    case GL_FLOAT_VEC4:
        return {CValueShape::FLOAT, 4};
    case GL_DOUBLE:
        return {CValueShape::DOUBLE, 1};
    case GL_DOUBLE_VEC2:
        return {CValueShape::DOUBLE, 2};
    case GL_DOUBLE_VEC3:
        return {CValueShape::DOUBLE, 3};
    case GL_DOUBLE_VEC4:
        return {CValueShape::DOUBLE, 4};
    case GL_INT:
    case GL_BOOL:
        return {CValueShape::INTEGER, 1};
    case GL_INT_VEC2:
    case GL_BOOL_VEC2:
        return {CValueShape::INTEGER, 2};
    case GL_INT_VEC3:
    case GL_BOOL_VEC3:
        return {CValueShape::INTEGER, 3};
    case GL_INT_VEC4:
    case GL_BOOL_VEC4:
        return {CValueShape::INTEGER, 4};
    case GL_FLOAT_MAT3:
        return {CValueShape::FLOAT, 9, 3};
    case GL_FLOAT_MAT4:
        return {CValueShape::FLOAT, 16, 4};
    case GL_DOUBLE_MAT3:
        return {CValueShape::DOUBLE, 9, 3};
    case GL_DOUBLE_MAT4:
        return {CValueShape::DOUBLE, 16, 4};
    // These must be listed by name because the default answers a single integer. An unsigned
    // uniform that fell through to it would accept an int, and glProgramUniform1iv on it raises
    // GL_INVALID_OPERATION.
    case GL_UNSIGNED_INT:
    case GL_UNSIGNED_INT_VEC2:
    case GL_UNSIGNED_INT_VEC3:
    case GL_UNSIGNED_INT_VEC4:
    case GL_FLOAT_MAT2:
    case GL_FLOAT_MAT2x3:
    case GL_FLOAT_MAT2x4:
    case GL_FLOAT_MAT3x2:
    case GL_FLOAT_MAT3x4:
    case GL_FLOAT_MAT4x2:
    case GL_FLOAT_MAT4x3:
    case GL_DOUBLE_MAT2:
    case GL_DOUBLE_MAT2x3:
    case GL_DOUBLE_MAT2x4:
    case GL_DOUBLE_MAT3x2:
    case GL_DOUBLE_MAT3x4:
    case GL_DOUBLE_MAT4x2:
    case GL_DOUBLE_MAT4x3:
        return {};
    default:
        return {CValueShape::INTEGER, 1};
    }
}

// Copies numbers, not elements, from one precision to the other: count is elements times
// components. The result points into scratch and holds until scratch is next changed; assign
// reuses its capacity, so repeated values of the same size allocate nothing.
template <class TTo, class TFrom>
const TTo* Converted(const void* data, std::size_t count, std::vector<TTo>& scratch)
{
    const TFrom* values = static_cast<const TFrom*>(data);
    scratch.assign(values, values + count);
    return scratch.data();
}

// count is in elements. Matrices are told by their columns before the components are looked at,
// since 9 or 16 components would otherwise end in the four-component call. GL_FALSE passes the
// numbers on as column-major, without transposing. The shape must have passed Fits, as the last
// choice takes whatever is not 1, 2 or 3.
void SetFloats(GLuint program, GLint location, GLsizei count, const CValueShape& shape, const GLfloat* values)
{
    if (shape.columns == 3)
        glProgramUniformMatrix3fv(program, location, count, GL_FALSE, values);
    else if (shape.columns == 4)
        glProgramUniformMatrix4fv(program, location, count, GL_FALSE, values);
    else
        (shape.components == 1       ? glProgramUniform1fv
             : shape.components == 2 ? glProgramUniform2fv
             : shape.components == 3 ? glProgramUniform3fv
                                     : glProgramUniform4fv)(program, location, count, values);
}

void SetDoubles(GLuint program, GLint location, GLsizei count, const CValueShape& shape, const GLdouble* values)
{
    if (shape.columns == 3)
        glProgramUniformMatrix3dv(program, location, count, GL_FALSE, values);
    else if (shape.columns == 4)
        glProgramUniformMatrix4dv(program, location, count, GL_FALSE, values);
    else
        (shape.components == 1       ? glProgramUniform1dv
             : shape.components == 2 ? glProgramUniform2dv
             : shape.components == 3 ? glProgramUniform3dv
                                     : glProgramUniform4dv)(program, location, count, values);
}

// Serves booleans and sampler units as well as integers, since ShapeOfGL gives them the same kind.
// There are no integer matrices, so the components alone decide.
void SetIntegers(GLuint program, GLint location, GLsizei count, const CValueShape& shape, const GLint* values)
{
    (shape.components == 1       ? glProgramUniform1iv
         : shape.components == 2 ? glProgramUniform2iv
         : shape.components == 3 ? glProgramUniform3iv
                                 : glProgramUniform4iv)(program, location, count, values);
}

// The generic attribute that takes the elements of each semantic value; null where none.
const char* AttributeName(std::size_t semanticValue)
{
    // The index is both the semantic value and the attribute location, so the order of the entries
    // must not change: "attrUV0" stands at index 8 and is bound to location 8. The index is not
    // checked; callers stay below c_namedSemantics.
    static const char* const names[CGLShaderProgram::c_namedSemantics] = {
        "attrVertex", nullptr,   "attrNormal", "attrColor", nullptr,   nullptr,   "attrTangent", nullptr,
        "attrUV0",    "attrUV1", "attrUV2",    "attrUV3",   "attrUV4", "attrUV5", "attrUV6",     "attrUV7"};
    return names[semanticValue];
}

// The samplers a stage's text declares, in order, with their array sizes (1 for a single
// one). Comments are left out; preprocessor conditions are not evaluated, so a sampler in a
// branch that is left out still counts.
void AppendDeclaredSamplers(std::string text, std::vector<std::pair<std::string, GLint>>& samplers)
{
    // The expressions are static because building a regex is costly; they are compiled on the
    // first call and reused.
    static const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
    // Captures everything between the sampler type and the semicolon: "uniform highp sampler2D a,
    // b[3];" gives "a, b[3]", which the loop below splits at the commas.
    static const std::regex declaration(R"(\buniform\s+(?:(?:lowp|mediump|highp)\s+)?[iu]?sampler\w*\s+([^;]+);)");
    static const std::regex item(R"(^\s*(\w+)\s*(?:\[\s*(\d+)\s*\])?\s*$)");
    // A comment becomes a blank so that the words on either side of it do not run together. The
    // iterators below point into text, which must therefore stay unchanged from here on.
    text = std::regex_replace(text, comments, " ");
    for (auto found = std::sregex_iterator(text.begin(), text.end(), declaration); found != std::sregex_iterator();
         ++found) {
        const std::string names = (*found)[1];
        std::size_t start = 0;
        // With "a, b[3]" (7 characters) the first comma is at 1, giving "a" and a new start of 2.
        // No further comma is found, so the end is 7, the item is " b[3]" and the start becomes 8,
        // which ends the loop.
        while (start <= names.size()) {
            const std::size_t comma = std::min(names.find(',', start), names.size());
            std::smatch parts;
            const std::string one = names.substr(start, comma - start);
            if (std::regex_match(one, parts, item)) {
                // "b[3]" takes 3 units and "b[100]" is held to 32; a name without brackets takes
                // 1.
                const GLint size = parts[2].matched ? GLint(std::min(std::stoul(parts[2].str()), 32ul)) : 1;
                const auto same = [&](const auto& known) { return known.first == parts[1].str(); };
                // A uniform declared in both stages is one uniform of the linked program, so the
                // first declaration decides its place and size and the second takes no further
                // units.
                if (std::none_of(samplers.begin(), samplers.end(), same))
                    samplers.emplace_back(parts[1].str(), size);
            }
            start = comma + 1;
        }
    }
}

const char* StageName(std::size_t index)
{
    return index == 0 ? "vertex" : "fragment";
}

} // namespace

// Makes no OpenGL call: the program object comes with GenerateImpl, and m_name is 0 until then.
CGLShaderProgram::CGLShaderProgram(const std::wstring& name, std::shared_ptr<const CGLContext> context)
    : CShaderProgram(name), m_context(std::move(context))
{ }

CGLShaderProgram::~CGLShaderProgram()
{
    // The stages hold a pointer to this program while it is linked, so they must be told before it
    // goes.
    Unlink();
    m_context->DeleteProgram(m_name);
}

void CGLShaderProgram::Touch()
{
    // A program that failed to link is loaded too, so touching it tries again once a stage has
    // changed. One that is not loaded has no link to compare with.
    if (GetState() == STATE_LOADED && IsStale())
        RequestReload();
    CShaderProgram::Touch();
}

// Compares the stages themselves first, then how often each has been compiled: linked at compile
// count 2, a stage that now counts 3 makes the program stale.
bool CGLShaderProgram::IsStale() const
{
    const std::array<CShader*, 2> present{GetVertexShader(), GetFragmentShader()};
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (present[i] != m_linkedStages[i].get())
            return true;
        // Null for an absent stage or one of another render system; for those, being replaced is
        // the one change noticed. A stage of this backend that is not loaded keeps the program
        // stale, so each touch asks again until it is.
        const CGLShader* own = m_linkedOwn[i];
        if (own && (own->GetState() != STATE_LOADED || own->CompileCount() != m_linkedCompiles[i]))
            return true;
    }
    return false;
}

bool CGLShaderProgram::GenerateImpl()
{
    const CGLSharedScope scope(*m_context);
    m_name = glCreateProgram();
    // OpenGL answers 0 when it cannot create the object; the driver's own error goes into the
    // message.
    if (m_name == 0) {
        GetShaderError().AddCreateError("The driver gives no program object (" +
                                        GStdStringTrans::UnicodeToUtf8(GLErrorText(TakeGLError())) + ").");
        return false;
    }
    return true;
}

// Looks at both stages before answering, so one failed load records what is wrong with each. A
// stage of this backend that did not compile still gets its slot filled, although the answer is
// false: LoadImpl records its compile count, by which IsStale notices the next compile.
bool CGLShaderProgram::CollectStages(std::array<CGLShader*, 2>& stages)
{
    const std::array<CShader*, 2> present{GetVertexShader(), GetFragmentShader()};
    if (!present[0] && !present[1]) {
        GetShaderError().AddLinkError("The program has no stages.");
        return false;
    }
    bool complete = true;
    for (std::size_t i = 0; i < present.size(); ++i) {
        if (!present[i])
            continue;
        const std::string stage =
            std::string("The ") + StageName(i) + " stage " + GStdStringTrans::UnicodeToUtf8(present[i]->GetName());
        stages[i] = dynamic_cast<CGLShader*>(present[i]);
        // The cast gives null for a stage made by another render system, which has no shader
        // object to attach.
        if (!stages[i]) {
            GetShaderError().AddLinkError(stage + " is not a stage of the OpenGL render system.");
            complete = false;
        } else if (stages[i]->GetState() != STATE_LOADED || !stages[i]->IsCompleted()) {
            GetShaderError().AddLinkError(stage + " does not compile.");
            complete = false;
        }
    }
    return complete;
}

// Answers true even when the link fails: the outcome is passed to SetLinked, and the reason is in
// the error record and the log.
bool CGLShaderProgram::LoadImpl()
{
    // Must come first: it takes this program off the stages of the last link while they are still
    // known, and empties m_uniforms, whose emplace would otherwise keep the old locations.
    Unlink();
    GetShaderError() = WithoutErrors(GetShaderError(), false, true);
    std::array<CGLShader*, 2> stages{};
    bool linked = CollectStages(stages);
    // Recorded before linking and for a failed link too. Otherwise IsStale would see a difference
    // at every touch and ask for the same failing link over and over.
    m_linkedStages = {GetVertexShader(), GetFragmentShader()};
    m_linkedOwn = stages;
    for (std::size_t i = 0; i < stages.size(); ++i)
        m_linkedCompiles[i] = stages[i] ? stages[i]->CompileCount() : 0;
    if (linked) {
        const CGLSharedScope scope(*m_context);
        for (CGLShader* stage : stages)
            if (stage)
                glAttachShader(m_name, stage->Name());
        // Attribute bindings count from the next glLinkProgram on, so they must be made before it.
        if (GetGLSLAutoAttributeLocationEnabled())
            BindAttributeNames();
        glLinkProgram(m_name);
        // The linked program keeps its own executable. Once detached, the shader objects can be
        // compiled again or deleted without the program holding on to them.
        for (CGLShader* stage : stages)
            if (stage)
                glDetachShader(m_name, stage->Name());
        GLint status = GL_FALSE;
        glGetProgramiv(m_name, GL_LINK_STATUS, &status);
        linked = status == GL_TRUE;
        if (linked) {
            ++m_revision;
            // Locations and sampler values belong to one link, so all three steps follow each
            // successful one; before a link OpenGL has no locations to give.
            ReadActiveUniforms();
            ReadAttributeLocations();
            BindSamplerUnits(stages);
            for (CGLShader* stage : stages)
                if (stage)
                    stage->AttachProgram(this);
            // Tells Unlink that the stages know this program. After a failed link m_linkedOwn is
            // filled but nothing was registered, so nothing may be taken off.
            m_registered = true;
            GLint binary = 0;
            glGetProgramiv(m_name, GL_PROGRAM_BINARY_LENGTH, &binary);
            m_size = std::uint64_t(std::max(binary, 0));
        } else {
            GetShaderError().AddLinkError(InfoLog(m_name, true));
        }
    }
    // back() needs at least one link error. Each way to a false result has added one:
    // CollectStages for a missing, foreign or uncompiled stage, the branch above for the driver's
    // refusal.
    if (!linked)
        LogGLFailure(L"OpenGL: shader program " + GetName() + L" does not link: " +
                     GStdStringTrans::Utf8ToUnicode(GetShaderError().GetLinkErrors().back()));
    SetLinked(linked);
    SetShaderLanguage(SL_GLSL);
    return true;
}

// With "a, b[3]" declared in the vertex stage and "a, c" in the fragment stage, a reads unit 0, b
// reads 1 to 3 and c reads 4. The values are stored in the program object and last until the next
// link resets them.
void CGLShaderProgram::BindSamplerUnits(const std::array<CGLShader*, 2>& stages)
{
    std::vector<std::pair<std::string, GLint>> samplers;
    for (const CGLShader* stage : stages)
        if (stage)
            AppendDeclaredSamplers(stage->GetShaderStr(), samplers);
    GLint unit = 0;
    std::vector<GLint> units;
    for (const auto& [name, size] : samplers) {
        // The location is -1 for a sampler the linker dropped as unused. Its units are still
        // counted below, so the samplers after it keep the units their declarations give them.
        const GLint location = glGetUniformLocation(m_name, name.c_str());
        units.resize(std::size_t(size));
        for (GLint i = 0; i < size; ++i)
            units[std::size_t(i)] = unit + i;
        if (location >= 0)
            glProgramUniform1iv(m_name, location, size, units.data());
        unit += size;
    }
}

void CGLShaderProgram::ReadActiveUniforms()
{
    GLint count = 0, longest = 0;
    glGetProgramiv(m_name, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(m_name, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    // The longest length includes the terminating zero. At least one character is kept so that the
    // driver has a buffer to write to even when there are no uniforms.
    std::string name(std::size_t(std::max(longest, 1)), '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        CActiveUniform active;
        glGetActiveUniform(m_name, GLuint(i), GLsizei(name.size()), &length, &active.size, &active.type, name.data());
        // The buffer is shared by all names, so the end of a longer earlier name may still follow
        // this one; length, which leaves out the terminating zero, cuts it.
        std::string key(name.data(), std::size_t(length));
        // OpenGL names an array by its first element. "lights[0]" is stored as "lights", the name
        // under which SetUniform looks it up.
        if (key.size() > 3 && key.compare(key.size() - 3, 3, "[0]") == 0)
            key.resize(key.size() - 3);
        // Uniforms of blocks and the built-in state have no location of their own.
        active.location = glGetUniformLocation(m_name, key.c_str());
        if (active.location >= 0)
            m_uniforms.emplace(std::move(key), active);
    }
}

std::array<GLint, CGLShaderProgram::c_namedSemantics> CGLShaderProgram::NoAttributes()
{
    std::array<GLint, c_namedSemantics> none;
    // 0 is a real location, that of "attrVertex" under automatic binding, so an absent attribute
    // has to be -1.
    none.fill(-1);
    return none;
}

// The linker ignores a bound name that no stage uses, so the whole list is bound without looking
// at the shaders.
void CGLShaderProgram::BindAttributeNames()
{
    for (std::size_t value = 0; value < c_namedSemantics; ++value)
        if (const char* name = AttributeName(value))
            glBindAttribLocation(m_name, GLuint(value), name);
}

// Asks the linked program instead of assuming the bound locations, because a layout in the shader
// wins over them. A name that is not active gives -1; values without a name keep the -1 that
// Unlink set.
void CGLShaderProgram::ReadAttributeLocations()
{
    for (std::size_t value = 0; value < c_namedSemantics; ++value)
        if (const char* name = AttributeName(value))
            m_attributeLocations[value] = glGetAttribLocation(m_name, name);
}

// Keeps the program object and its name, so a later load links into the same object; FreeImpl is
// what deletes it.
bool CGLShaderProgram::UnloadImpl()
{
    Unlink();
    SetLinked(false);
    return true;
}

bool CGLShaderProgram::FreeImpl()
{
    Unlink();
    m_context->DeleteProgram(m_name);
    // Cleared so that the destructor does not hand over the deleted name a second time.
    m_name = 0;
    return true;
}

// May run several times in a row, as when a program is unloaded, freed and then destroyed:
// m_registered is false after the first. m_revision stays, because it must keep rising over all
// links.
void CGLShaderProgram::Unlink()
{
    // The stages are told before m_linkedOwn is cleared below, since it is the one list of whom to
    // tell.
    if (m_registered)
        for (CGLShader* stage : m_linkedOwn)
            if (stage)
                stage->DetachProgram(this);
    m_registered = false;
    m_linkedStages = {};
    m_linkedOwn = {};
    m_linkedCompiles = {};
    m_uniforms.clear();
    m_attributeLocations = NoAttributes();
}

void CGLShaderProgram::Report(const CShaderUniform& uniform, CActiveUniform& active)
{
    if (active.reported)
        return;
    // The flag lives in the uniform's entry, which each link builds anew, so a mismatch that is
    // still there after linking again is reported once more.
    active.reported = true;
    char text[160];
    std::snprintf(text, sizeof text,
                  "The program's uniform has OpenGL type 0x%04X, which a value of data type %d does not fit.",
                  unsigned(active.type), int(uniform.GetDataType()));
    GetShaderError().AddParameterError(uniform.GetName(), text);
    CSingleton<CLogManager>::GetInstance().Log("OpenGL: shader program " + GStdStringTrans::UnicodeToUtf8(GetName()) +
                                                   ", uniform " + uniform.GetName() + ": " + text,
                                               LL_INVALID_ARGUMENT);
}

void CGLShaderProgram::SetUniform(const CShaderUniform& uniform)
{
    const auto found = m_uniforms.find(uniform.GetName());
    // A name without an entry is ordinary: the shader may not declare it, or the linker dropped it
    // as unused. The table is also empty while the program is not linked, so no call reaches an
    // unlinked program.
    if (found == m_uniforms.end() || !uniform.GetData())
        return;
    CActiveUniform& active = found->second;
    const CValueShape value = ShapeOf(uniform.GetDataType());
    const CValueShape target = ShapeOfGL(active.type);
    if (!target.Fits(value)) {
        Report(uniform, active);
        return;
    }
    // Takes the smaller of the two arrays: 8 values for a uniform of 4 elements set 4, and 2
    // values set the first 2. A size of 0 counts as 1.
    const GLsizei count = GLsizei(
        std::min<std::uint64_t>(std::max<std::uint64_t>(uniform.GetArraySize(), 1), std::uint64_t(active.size)));
    // The numbers to convert: 4 matrices of 3 x 3 make 36.
    const std::size_t numbers = std::size_t(count) * std::size_t(value.components);
    const void* data = uniform.GetData();
    // Taken after the checks, so a value that is not set costs no change of context.
    const CGLSharedScope scope(*m_context);
    switch (target.kind) {
    // The uniform's kind chooses the call, as OpenGL refuses float calls on double uniforms and
    // the reverse. The data is read as GLint here, so DT_BOOL values too must hold one whole GLint
    // per component.
    case CValueShape::INTEGER:
        SetIntegers(m_name, active.location, count, target, static_cast<const GLint*>(data));
        break;
    // Data that already has the uniform's precision goes to OpenGL directly, without passing
    // through the scratch buffer.
    case CValueShape::FLOAT:
        SetFloats(m_name, active.location, count, target,
                  value.kind == CValueShape::FLOAT ? static_cast<const GLfloat*>(data)
                                                   : Converted<GLfloat, double>(data, numbers, m_floats));
        break;
    case CValueShape::DOUBLE:
        SetDoubles(m_name, active.location, count, target,
                   value.kind == CValueShape::DOUBLE ? static_cast<const GLdouble*>(data)
                                                     : Converted<GLdouble, float>(data, numbers, m_doubles));
        break;
    // Not reached, since Fits refuses a uniform without a kind; it completes the switch.
    case CValueShape::NONE:
        break;
    }
    if (scope.Borrowed())
        ++m_revision;
}

unsigned int GetGLName(const CShaderProgram* program)
{
    // The cast gives null for a null program and for one of another render system, so both answer
    // 0.
    const auto* own = dynamic_cast<const CGLShaderProgram*>(program);
    return own ? own->UsableName() : 0;
}

} // namespace kbe
