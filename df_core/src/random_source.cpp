#include "df_core/random_source.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cstring>

namespace df {
namespace {

class SystemRandomSource final : public RandomSource
{
public:
    void fill(std::span<std::byte> out) override
    {
        // The system generator hands out 32-bit words; copy them in and cut the last one short.
        QRandomGenerator *generator = QRandomGenerator::system();
        std::size_t done = 0;
        while (done < out.size()) {
            const quint32 word = generator->generate();
            const std::size_t n = std::min(sizeof word, out.size() - done);
            std::memcpy(out.data() + done, &word, n);
            done += n;
        }
    }
};

} // namespace

RandomSource &RandomSource::system()
{
    static SystemRandomSource source;
    return source;
}

} // namespace df
