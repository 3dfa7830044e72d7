/*
 * Runs a program's benchmarks after taking --large out of the arguments, because the benchmark
 * library would report it as unrecognized and the run would end with 1.
 */
#include "Shared/LargeCases.h"

#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<char*> arguments;
    bool large = false;
    for (int i = 0; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--large")
            large = true;
        else
            arguments.push_back(argv[i]);
    }
    // Cases must be registered before RunSpecifiedBenchmarks to take part.
    if (large)
        kbe::bench::RegisterLargeCases();
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
