// The standard method codec on a typical call: a profile-sized map with a list and some bytes.
#include <benchmark/benchmark.h>
#include <df_engine/standard_codec.h>

using namespace df::engine;

namespace {

// Both benchmarks use this one call, so encoding and decoding are measured on the same content.
MethodCall typicalCall()
{
    EncodableMap person { { "id", "9F2C1E0A-3B4D-4C5E-8F60-718293A4B5C6" },
                          { "name", "Zoë" },
                          { "online", true },
                          { "scale", 1.0 } };
    EncodableList people(12, person);
    return { "update",
             EncodableMap { { "people", people },
                            { "revision", std::int64_t(48213) },
                            { "thumbnail", EncodableBytes(512, 0x5A) } } };
}

void encodeCall(benchmark::State &state)
{
    // Built before the loop, so the timing covers encoding alone and not the making of the maps.
    const MethodCall call = typicalCall();
    for (auto _ : state)
        benchmark::DoNotOptimize(StandardMethodCodec::encodeMethodCall(call));
}
BENCHMARK(encodeCall);

void decodeCall(benchmark::State &state)
{
    // Encoded once outside the timed loop; each pass decodes these same bytes.
    const EncodableBytes bytes = StandardMethodCodec::encodeMethodCall(typicalCall());
    for (auto _ : state)
        benchmark::DoNotOptimize(StandardMethodCodec::decodeMethodCall(bytes));
    // The library expects the total over the whole run, hence message size times iterations, and
    // derives bytes per second from it.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}
BENCHMARK(decodeCall);

} // namespace
