/*
 * Reduces a picture to an indexed one of at most 256 colours by training a small network whose
 * neurons become the palette. quantizeColours() collects the pixels that are not fully
 * transparent, learn() pulls the neurons towards them, palette() turns the neurons into 8-bit
 * colours, and nearest() then gives each distinct colour its entry. Entry 0 of the colour table is
 * reserved for transparency, so neuron i is entry i + 1 throughout.
 */
#include "df_picture/neural_quantizer.h"

#include <QHash>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <vector>

namespace df {
namespace {

// Fixed-point scales of the network.
constexpr int kNetBiasShift = 4; // colour values carry four extra bits
// Win frequencies and biases are counted in units of 1/65536.
constexpr int kIntBiasShift = 16;
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift; // a neuron's share of the wins: 1/1024
// What a win takes off the bias: kBeta << kGammaShift, 64 * 1024 = 65536.
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);
constexpr int kCycles = 100; // learning steps in which the rates shrink
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusBias = 1 << kRadiusBiasShift;
constexpr int kRadiusDecrease = 30;
constexpr int kAlphaBiasShift = 10;
constexpr int kInitialAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
// The scale of a neighbour's pull, which is a rate of up to 1024 times a falloff of up to 256.
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
// Sample every pixel once, in a scattered order: a step by one of these primes.
constexpr int kPrimes[] = { 499, 491, 487, 503 };

using Colour = std::array<int, 4>; // red, green, blue, alpha

// A row of neurons, each a colour, in which neighbours by index are trained together. The three
// vectors run in parallel, and size must be at least 1 because the starting frequency divides by
// it.
class Network
{
public:
    explicit Network(int size)
        : _neurons(std::size_t(size))
        , _bias(std::size_t(size), 0)
        , _frequency(std::size_t(size), kIntBias / size)
    {
        // Start along the grey line, opaque.
        for (int i = 0; i < size; ++i) {
            // Four neurons start at 0, 1024, 2048 and 3072, which are the greys 0, 64, 128 and 192
            // with four extra bits.
            const int grey = (i << (kNetBiasShift + 8)) / size;
            _neurons[std::size_t(i)] = { grey, grey, grey, 255 << kNetBiasShift };
        }
    }

    void learn(const std::vector<Colour> &samples)
    {
        const int count = int(samples.size());
        if (count == 0)
            return;
        const int size = int(_neurons.size());
        const int alphaDecrease = 30; // one sample per pixel
        // 50,000 samples shrink the rates after every 500; fewer than 200 samples do so after each
        // one.
        int delta = std::max(1, count / kCycles);
        int alpha = kInitialAlpha;
        // The neighbourhood starts at an eighth of the network: 255 neurons give a radius of 31,
        // and fewer than 16 give none.
        int radius = (size >> 3) * kRadiusBias;
        int rad = radius >> kRadiusBiasShift;
        // A radius of 1 reaches no neighbour, since moveNeighbours() stops short of the radius on
        // both sides.
        if (rad <= 1)
            rad = 0;
        // The radius only shrinks from here, so this size lasts for the whole run.
        std::vector<int> radPower(std::size_t(std::max(rad, 1)) + 1);
        // The pull falls off as a parabola: for rad 31 the neighbour at distance 10 gets (961 -
        // 100) * 256 / 961 = 229 of 256 parts. It has to be rerun after each change of alpha or
        // rad.
        const auto setRadPower = [&] {
            for (int i = 0; i < rad; ++i)
                radPower[std::size_t(i)] = alpha * (((rad * rad - i * i) * kRadBias) / (rad * rad));
        };
        setRadPower();

        int step = 1;
        if (count > kPrimes[3]) {
            for (int prime : kPrimes) {
                // A prime that does not divide the count visits each sample exactly once before
                // coming back to the start. All four together cannot divide an int, as their
                // product is far larger.
                if (count % prime != 0) {
                    step = prime;
                    break;
                }
            }
        }
        int at = 0;
        for (int i = 0; i < count;) {
            Colour c = samples[std::size_t(at)];
            for (int &channel : c)
                channel <<= kNetBiasShift;
            const int winner = contest(c);
            moveSingle(alpha, winner, c);
            if (rad > 0)
                moveNeighbours(rad, radPower, winner, c);
            // The sum is taken in 64 bits because a position near the top of int plus the step
            // would overflow.
            at = int((qint64(at) + step) % count);
            ++i;
            if (i % delta == 0) {
                // The first step takes alpha from 1024 to 990. Once alpha is below 30 the integer
                // division gives 0 and it stays put.
                alpha -= alpha / alphaDecrease;
                radius -= radius / kRadiusDecrease;
                rad = radius >> kRadiusBiasShift;
                if (rad <= 1)
                    rad = 0;
                setRadPower();
            }
        }
    }

    // The learnt colours, rounded back to 8 bits.
    std::vector<Colour> palette() const
    {
        std::vector<Colour> colours;
        colours.reserve(_neurons.size());
        for (const Colour &n : _neurons) {
            Colour c;
            // Adding 8 before the shift by 4 rounds to nearest: 4079 becomes 4087 >> 4 = 255.
            for (std::size_t k = 0; k < 4; ++k)
                c[k] = std::clamp((n[k] + (1 << (kNetBiasShift - 1))) >> kNetBiasShift, 0, 255);
            colours.push_back(c);
        }
        return colours;
    }

private:
    static int distance(const Colour &a, const Colour &b)
    {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2])
            + std::abs(a[3] - b[3]);
    }

    // Finds the closest neuron and, with a bias against those that win often, the one to train;
    // the bias keeps rarely used neurons moving so every entry ends up in use.
    int contest(const Colour &c)
    {
        int bestDistance = std::numeric_limits<int>::max();
        int bestBiasDistance = bestDistance;
        int best = 0;
        int bestBiased = 0;
        for (std::size_t i = 0; i < _neurons.size(); ++i) {
            const int d = distance(_neurons[i], c);
            if (d < bestDistance) {
                bestDistance = d;
                best = int(i);
            }
            // The shift by 12 brings the bias to the scale of the distances: 65536 counts as 16,
            // one step of an 8-bit channel.
            const int biased = d - (_bias[i] >> (kIntBiasShift - kNetBiasShift));
            if (biased < bestBiasDistance) {
                bestBiasDistance = biased;
                bestBiased = int(i);
            }
            // The shift gives 0 for a frequency below 1024, so such a neuron keeps its frequency
            // and bias until it wins.
            const int betaFrequency = _frequency[i] >> kBetaShift;
            _frequency[i] -= betaFrequency;
            _bias[i] += betaFrequency << kGammaShift;
        }
        // The win is booked to the truly closest neuron, though the biased one is trained. For
        // each neuron, bias + 1024 * frequency stays constant; changing only one of the two
        // updates would let the bias drift.
        _frequency[std::size_t(best)] += kBeta;
        _bias[std::size_t(best)] -= kBetaGamma;
        return bestBiased;
    }

    void moveSingle(int alpha, int i, const Colour &c)
    {
        Colour &n = _neurons[std::size_t(i)];
        // At the initial alpha of 1024 the neuron lands exactly on the sample; later it covers
        // alpha / 1024 of the way.
        for (std::size_t k = 0; k < 4; ++k)
            n[k] -= (alpha * (n[k] - c[k])) / kInitialAlpha;
    }

    void moveNeighbours(int rad, const std::vector<int> &radPower, int i, const Colour &c)
    {
        const int size = int(_neurons.size());
        // Both bounds are exclusive, so -1 and size let the walk reach the first and last neuron.
        // Near an end one side runs out and the other goes on.
        const int low = std::max(i - rad, -1);
        const int high = std::min(i + rad, size);
        int up = i + 1;
        int down = i - 1;
        int m = 1;
        while (up < high || down > low) {
            const int a = radPower[std::size_t(m++)];
            if (up < high)
                pull(_neurons[std::size_t(up++)], a, c);
            if (down > low)
                pull(_neurons[std::size_t(down--)], a, c);
        }
    }

    static void pull(Colour &n, int a, const Colour &c)
    {
        for (std::size_t k = 0; k < 4; ++k)
            n[k] -= int((qint64(a) * (n[k] - c[k])) / kAlphaRadBias);
    }

    std::vector<Colour> _neurons;
    std::vector<int> _bias;
    std::vector<int> _frequency;
};

int nearest(const std::vector<Colour> &palette, const Colour &c)
{
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < palette.size(); ++i) {
        int d = 0;
        // Squares only add up, so a sum that has reached the best distance can no longer win and
        // the remaining channels are skipped.
        for (std::size_t k = 0; k < 4 && d < bestDistance; ++k) {
            const int e = palette[i][k] - c[k];
            d += e * e;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

} // namespace

QImage quantizeColours(const QImage &picture, int colours)
{
    // The limit includes the transparent entry, which leaves 1 to 255 neurons, and every index
    // fits in a uchar.
    colours = std::clamp(colours, 2, 256);
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    std::vector<Colour> samples;
    samples.reserve(std::size_t(rgba.width()) * std::size_t(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar *line = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            const uchar *p = line + x * 4;
            // The colour of a fully transparent pixel is never seen, so it must not draw neurons
            // towards it. If no pixel is left, learn() returns at once and the grey starting
            // colours fill the table.
            if (p[3] != 0)
                samples.push_back({ p[0], p[1], p[2], p[3] });
        }
    }

    Network network(colours - 1); // entry 0 is kept for the transparent pixels
    network.learn(samples);
    const std::vector<Colour> palette = network.palette();

    QImage indexed(rgba.size(), QImage::Format_Indexed8);
    QList<QRgb> table { qRgba(0, 0, 0, 0) };
    for (const Colour &c : palette)
        table.append(qRgba(c[0], c[1], c[2], c[3]));
    indexed.setColorTable(table);
    QHash<QRgb, uchar> known; // pictures repeat their colours a lot
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar *line = rgba.constScanLine(y);
        uchar *out = indexed.scanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            const uchar *p = line + x * 4;
            if (p[3] == 0) {
                out[x] = 0;
                continue;
            }
            // The key includes alpha, so the same colour at two opacities is looked up twice.
            const QRgb key = qRgba(p[0], p[1], p[2], p[3]);
            auto it = known.constFind(key);
            if (it == known.cend())
                it = known.insert(key, uchar(1 + nearest(palette, { p[0], p[1], p[2], p[3] })));
            out[x] = *it;
        }
    }
    return indexed;
}

} // namespace df
