/*
 * Reads Mtl text line by line into the reader's materials. Two pieces of state pass from line to
 * line: the material that "newmtl " last selected and whether a "d " value has set its opacity.
 * HandleMtlLine matches case-sensitive keywords, including the blank after them, and fills in the
 * selected material; a number that does not scan leaves its field as it was, and a line with no
 * known keyword is logged. Texture statements go through ParseTextureMap, which peels options off
 * the front until the file name is left.
 */
#include <Brannick/GObjReader.h>

#include <Brannick/GModelStream.h>
#include <Brannick/GTextScan.h>

#include <Orvell/GStringUtil.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <cstring>
#include <string_view>

namespace kbe::obj {

namespace {

constexpr int c_lineBytes = 4096;

/// The statements that set colours: one to four values replace the first components.
struct CColourKeyword
{
    std::string_view keyword;
    float Material::*colour;
};

struct CTextureKeyword
{
    std::string_view keyword;
    EnTextureType type;
};

// The blank at the end of each keyword is part of the match and keeps a longer word from passing
// for a shorter one. No entry is a prefix of another, so their order does not matter.
constexpr CTextureKeyword c_textureKeywords[] = {
    {"map_Ka ", TT_AMBIENT}, {"map_Kd ", TT_DIFFUSE},           {"map_Ks ", TT_SPECULAR}, {"map_opacity ", TT_OPACITY},
    {"map_d ", TT_OPACITY},  {"map_Ns ", TT_SPECULAR_EXPONENT}, {"bump ", TT_BUMP},       {"map_bump ", TT_BUMP},
    {"map_Bump ", TT_BUMP},  {"disp ", TT_DISPLACEMENT},        {"refl ", TT_REFLECTION},
};

bool StartsWith(std::string_view text, std::string_view prefix)
{
    // substr shortens itself to the text, so a text shorter than the prefix compares unequal and
    // is not read past its end.
    return text.substr(0, prefix.size()) == prefix;
}

/// The message names the line byte by byte, each byte one wide character.
void LogUnhandled(std::string_view line)
{
    std::wstring message = L"*** line not handled *** :";
    for (const char c : line)
        message += wchar_t(static_cast<unsigned char>(c));
    CSingleton<CLogManager>::GetInstance().Log(message, LL_REPORT);
}

// Gives the array of four components inside material that the line's keyword names, or null.
// prefix is set only on a match.
float* ColourOf(Material& material, std::string_view line, std::size_t& prefix)
{
    const std::pair<std::string_view, float*> colours[] = {
        {"Ka ", material.ambient},
        {"Kd ", material.diffuse},
        {"Ks ", material.specular},
        {"Ke ", material.emission},
        {"Tf ", material.transmissionFilter},
    };
    for (const auto& [keyword, colour] : colours) {
        if (StartsWith(line, keyword)) {
            prefix = keyword.size();
            return colour;
        }
    }
    return nullptr;
}

void SetAlphas(Material& material, float alpha)
{
    // The transmission filter's fourth component is left alone, as opacity does not apply to it.
    material.ambient[3] = material.diffuse[3] = material.specular[3] = material.emission[3] = alpha;
}

/// sscanf's "%*s": white space, then a word of one or more other characters.
bool SkipWord(const char*& p, const char* end)
{
    while (p < end && IsWhiteSpace(*p))
        ++p;
    const char* word = p;
    while (p < end && !IsWhiteSpace(*p))
        ++p;
    return p > word;
}

/// "%*s" followed by count "%f" conversions, every one of which must scan.
bool ScanOption(const char*& p, const char* end, float* values, int count)
{
    // Works on a copy, so p stays at the option if anything fails to scan. values may be partly
    // overwritten by then.
    const char* q = p;
    if (!SkipWord(q, end))
        return false;
    for (int i = 0; i < count; ++i) {
        if (!CTextScan::ScanFloat(q, end, values[i]))
            return false;
    }
    p = q;
    return true;
}

} // namespace

// False means only that the file could not be opened; lines that are not understood are logged and
// do not fail the read.
bool CObjReader::ReadMtl(const std::wstring& path)
{
    const std::unique_ptr<CModelStream> stream = m_files.Open(path, CModelStream::MODE_TEXT);
    if (!stream)
        return false;
    ReadMtl(*stream);
    return true;
}

void CObjReader::ReadMtl(CModelStream& stream)
{
    char line[c_lineBytes];
    Material* current = nullptr;
    bool opacitySeen = false;
    // The end shows only once a read has run into it, so each line is handled before the test. An
    // empty last line does no harm, as HandleMtlLine skips it.
    do {
        ReadLine(stream, line, c_lineBytes);
        HandleMtlLine(line, std::strlen(line), current, opacitySeen);
    } while (!stream.IsEnd());
}

void CObjReader::HandleMtlLine(const char* text, std::size_t length, Material*& current, bool& opacitySeen)
{
    const std::string_view line(text, length);
    if (line.empty() || line[0] == '#' || line[0] == '$')
        return;
    if (StartsWith(line, "newmtl ")) {
        const std::string name(line.substr(7));
        // A name seen before selects its existing material again, with earlier values and textures
        // kept; only opacitySeen starts anew.
        current = &GetMaterial(name);
        current->name = name;
        opacitySeen = false;
        return;
    }
    // Statements before the first "newmtl " have no material to go to.
    if (!current) {
        LogUnhandled(line);
        return;
    }
    const char* end = text + length;
    std::size_t prefix = 0;
    if (float* colour = ColourOf(*current, line, prefix)) {
        float values[4];
        // "Kd 1 0 0" yields n = 3 and leaves the fourth component, so an alpha set by an earlier
        // "d" or "Tr" survives.
        const int n = CTextScan::ScanFloats(line.substr(prefix), values, 4);
        std::copy(values, values + n, colour);
        return;
    }
    // keyword is the length of the matched keyword, where the number starts. Scanning into a local
    // first keeps the old value when no number follows.
    const auto scanFloat = [&](std::size_t keyword, float& into) {
        const char* p = text + keyword;
        float value;
        if (CTextScan::ScanFloat(p, end, value))
            into = value;
    };
    const auto scanInt = [&](std::size_t keyword, std::int32_t& into) {
        const char* p = text + keyword;
        std::int32_t value;
        if (CTextScan::ScanInt(p, end, value))
            into = value;
    };
    if (StartsWith(line, "sharpness ")) {
        scanFloat(10, current->sharpness);
    } else if (StartsWith(line, "illum ")) {
        scanInt(6, current->illuminationModel);
    } else if (StartsWith(line, "Ns ")) {
        scanInt(3, current->specularExponent);
    } else if (StartsWith(line, "Ni ")) {
        scanInt(3, current->opticalDensity);
    } else if (StartsWith(line, "Tr ")) {
        // Transparency is the complement of opacity: "Tr 0.25" sets an alpha of 0.75. opacitySeen
        // stays unset, so a later "d" can still replace it.
        float transparency = 0;
        const char* p = text + 3;
        // "d" wins over "Tr" whatever their order.
        if (CTextScan::ScanFloat(p, end, transparency) && !opacitySeen)
            SetAlphas(*current, 1 - transparency);
    } else if (StartsWith(line, "d ")) {
        float opacity = 0;
        const char* p = text + 2;
        // Only a "d" with a readable number blocks later "Tr" lines.
        if (CTextScan::ScanFloat(p, end, opacity)) {
            SetAlphas(*current, opacity);
            opacitySeen = true;
        }
    } else {
        for (const CTextureKeyword& texture : c_textureKeywords) {
            if (StartsWith(line, texture.keyword)) {
                // Maps add up in file order, even several of one type. Leading spaces are trimmed
                // because ParseTextureMap expects an option's dash as the very first character.
                current->textures.push_back(
                    ParseTextureMap(TrimSpaces(std::string(line.substr(texture.keyword.size()))), texture.type));
                return;
            }
        }
        LogUnhandled(line);
    }
}

// For "-s 2 3 1 brick wall.png" the scales become 2 and 3, the third value is dropped and "brick
// wall.png" is the file name, blanks included. At an unknown or incomplete option the loop stops,
// and the text from that dash on is taken as the name.
TextureMap CObjReader::ParseTextureMap(const std::string& text, EnTextureType type)
{
    TextureMap map;
    std::string rest = text;
    while (!rest.empty() && rest[0] == '-') {
        const std::string_view option = std::string_view(rest).substr(1);
        const char* p = rest.data();
        const char* end = rest.data() + rest.size();
        float values[3];
        if (StartsWith(option, "s") || StartsWith(option, "o")) {
            if (!ScanOption(p, end, values, 3))
                break;
            (option[0] == 's' ? map.scaleU : map.offsetU) = values[0];
            (option[0] == 's' ? map.scaleV : map.offsetV) = values[1];
        } else if (StartsWith(option, "mm")) {
            // These values are scanned only to step over them; nothing of "mm" or "bm" is kept in
            // the map.
            if (!ScanOption(p, end, values, 2))
                break;
        } else if (StartsWith(option, "bm")) {
            if (!ScanOption(p, end, values, 1))
                break;
        } else if (StartsWith(option, "clamp")) {
            // "%*s %3s": the option, then a word of at most three characters.
            if (!SkipWord(p, end))
                break;
            while (p < end && IsWhiteSpace(*p))
                ++p;
            const char* word = p;
            while (p < end && p - word < 3 && !IsWhiteSpace(*p))
                ++p;
            if (p == word)
                break;
            // "on" gives true and "off" false. Of a longer word, the characters after the third
            // remain in front of the rest.
            map.clamp = StartsWith(std::string_view(word, std::size_t(p - word)), "on");
        } else {
            break;
        }
        // p and end point into rest, so the remainder is copied to a new string before rest is
        // overwritten.
        rest = TrimSpaces(std::string(p, end));
    }
    map.fileName = rest;
    map.type = type;
    return map;
}

// Creates a default material under a name not yet known, so it never fails to find one.
Material& CObjReader::GetMaterial(const std::string& name)
{
    return m_materials[name];
}

std::string CObjReader::TrimBlanks(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    // A first character was found, so a last one exists too: "  ab " has them at 2 and 3, which
    // gives a length of 2.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Unlike TrimBlanks, this leaves tabs in place.
std::string CObjReader::TrimSpaces(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace kbe::obj
