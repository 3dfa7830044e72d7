// BrannickView: the host program. Loads the engine and reports the settings it read.

#include <Brannick/GBrannick.h>
#include <Brannick/GBrannickHelper.h>

#include <Orvell/GStdStringTrans.h>

#include <cstdio>

int main()
{
    using kbe::GStdStringTrans;
    std::printf("Brannick settings read at load:\n");
    std::printf("  MultiThreadRender   %s\n", s_bMultiThreadRender ? "on" : "off");
    std::printf("  MinFPS              %d\n", s_nMinFPS);
    std::printf("  ExtraDiagnosticPath \"%s\"\n", GStdStringTrans::UnicodeToUtf8(s_extraDiagnosticPath).c_str());
    std::printf("  Resource folder     \"%s\"\n", GStdStringTrans::UnicodeToUtf8(kbe::CBrannickHelper::GetResourcesPath()).c_str());
    return 0;
}
