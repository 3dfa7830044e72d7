// The settings-file parser on arbitrary bytes: byte-order marks, UTF-8 that breaks off,
// sections and keys without ends.

#include <System/PrivateProfile.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto profile = kbe::System::CPrivateProfile::Parse(std::string(data, data + size));
    // The buffer cut holds for every value the file may hold.
    if (profile.GetString(L"Brannick", L"MinFPS", L"", 30).size() > 29)
        std::abort();
    (void)profile.GetInt(L"Brannick", L"MultiThreadRender", -1);
    (void)profile.GetString(L"Corvane", L"ExtraDiagnosticPath", L"default", 260);
    return 0;
}
