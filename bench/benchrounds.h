#pragma once

// What every benchmark shares: its sides measured in interleaved rounds, the
// median of each side with its spread, and the machine's load printed with
// the figures, so a figure taken on a busy machine says so.

#include "benchstats.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

constexpr int MinBenchRounds = 5;

// One figure per round of one side.
struct BenchSamples
{
    std::vector<double> values;

    double median() const { return benchMedian(values); }
    double min() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    // (max - min) / median, in percent.
    double spreadPercent() const { return benchSpreadPercent(values); }
};

enum class BenchWarmUp { BothSides, None };

// Runs every side once per round, the first side turning each round so that
// no side always follows the same one; with BothSides each side runs once
// untimed first. A side returns its figure for the round.
inline std::vector<BenchSamples> interleavedRounds(int rounds, const std::vector<std::function<double()>>& sides,
                                                   BenchWarmUp warmUp = BenchWarmUp::BothSides)
{
    rounds = std::max(rounds, MinBenchRounds);
    if (warmUp == BenchWarmUp::BothSides)
        for (const auto& side : sides)
            side();
    std::vector<BenchSamples> samples(sides.size());
    for (int round = 0; round < rounds; ++round)
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t side = (k + std::size_t(round)) % sides.size();
            samples[side].values.push_back(sides[side]());
        }
    return samples;
}

// Round by round a / b, for the spread of a ratio.
inline BenchSamples roundRatios(const BenchSamples& a, const BenchSamples& b)
{
    BenchSamples ratios;
    for (std::size_t i = 0; i < a.values.size() && i < b.values.size(); ++i)
        ratios.values.push_back(b.values[i] == 0 ? 0 : a.values[i] / b.values[i]);
    return ratios;
}

inline void printLoadAverage(const char* when)
{
    double load[3] = {-1, -1, -1};
    getloadavg(load, 3);
    std::printf("load average %s: %.2f %.2f %.2f (1, 5, 15 min) on %u cores\n", when, load[0], load[1], load[2],
                std::thread::hardware_concurrency());
}

// "  label  median 12.3 unit  (min 11.0, max 14.2, spread 26 %, 5 rounds)"
inline void printFigure(const char* label, const BenchSamples& s, const char* unit)
{
    std::printf("  %-44s median %10.2f %-9s (min %.2f, max %.2f, spread %.0f %%, %zu rounds)\n", label, s.median(),
                unit, s.min(), s.max(), s.spreadPercent(), s.values.size());
}

// The ratio of the medians, with the spread of the round-by-round ratios.
inline double printRatio(const char* label, const BenchSamples& ours, const BenchSamples& base, const char* goal)
{
    const double ratio = base.median() == 0 ? 0 : ours.median() / base.median();
    const BenchSamples perRound = roundRatios(ours, base);
    std::printf("  %-44s ratio of medians %.2f (per round %.2f to %.2f) %s\n", label, ratio, perRound.min(),
                perRound.max(), goal);
    return ratio;
}

// Both sides' figures, then ours / base.
inline double printPair(const char* ourLabel, const BenchSamples& ours, const char* baseLabel,
                        const BenchSamples& base, const char* unit, const char* goal)
{
    printFigure(ourLabel, ours, unit);
    printFigure(baseLabel, base, unit);
    const std::string label = std::string(ourLabel) + " / " + baseLabel;
    return printRatio(label.c_str(), ours, base, goal);
}
