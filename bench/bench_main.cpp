// Google Benchmark's main, with repetitions run in random order among the other benchmarks'
// unless the command line says otherwise: this host has slow spells of a few seconds, and a
// spell then falls on every benchmark alike, not on all of one benchmark's repetitions.

#include <benchmark/benchmark.h>
#include <string_view>
#include <vector>

int main(int argc, char **argv)
{
    static char interleaved[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char *> arguments(argv, argv + argc);
    bool chosen = false;
    for (int i = 1; i < argc; ++i)
        chosen = chosen
            || std::string_view(argv[i]).starts_with("--benchmark_enable_random_interleaving");
    if (!chosen)
        arguments.push_back(interleaved);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
