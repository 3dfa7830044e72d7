// Started by the configuration tests from a copy placed beside a test "ViewerConfig.ini":
// prints what the library read when it loaded, then exercises the pager switch.

#include <Brannick/GBrannick.h>

#include <Orvell/GStdStringTrans.h>
#include <Stoval/ChunkPool.h>

#include <cstdio>

int main()
{
    std::printf("MultiThreadRender=%d\n", s_bMultiThreadRender ? 1 : 0);
    std::printf("MinFPS=%d\n", s_nMinFPS);
    std::printf("ExtraDiagnosticPath=%s\n", kbe::GStdStringTrans::UnicodeToUtf8(s_extraDiagnosticPath).c_str());
    kbe::InitlizePager();
    kbe::InitlizePager();
    std::printf("PoolsAfterInit=%zu\n", kbe::Stoval::GetChunkPoolCount());
    kbe::UninitlizePager();
    std::printf("PoolsAfterUninit=%zu\n", kbe::Stoval::GetChunkPoolCount());
    return 0;
}
