// The one list of data families. A new family is a source file of its own with its write
// function, declared and listed here.

#include "DataFamily.h"

namespace kbe::data {

bool WriteSkySphere(const CDataWriter& writer);
bool WriteSkybox(const CDataWriter& writer);
bool WriteGrass(const CDataWriter& writer);
bool WriteParticleSprite(const CDataWriter& writer);
bool WriteRainStreaks(const CDataWriter& writer);
bool WriteRiver(const CDataWriter& writer);
bool WriteFlag(const CDataWriter& writer);

std::span<const CDataFamily> DataFamilies()
{
    static const CDataFamily families[] = {
        {"sky sphere", WriteSkySphere},
        {"skybox", WriteSkybox},
        {"grass", WriteGrass},
        {"particle sprite", WriteParticleSprite},
        {"rain streaks", WriteRainStreaks},
        {"river", WriteRiver},
        {"flag", WriteFlag},
    };
    return families;
}

} // namespace kbe::data
