#pragma once

// Figures of interleaved benchmark rounds: median, spread, machine load.

#include <algorithm>
#include <cstdio>
#include <vector>

inline double benchMedian(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Lowest to highest as a percentage of the median.
inline double benchSpreadPercent(const std::vector<double>& values)
{
    const double median = benchMedian(values);
    if (values.empty() || median <= 0)
        return -1;
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return (*high - *low) * 100.0 / median;
}

// The 1-minute load average, -1 when unknown.
inline double benchLoadAverage()
{
    double load = -1;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1)
            load = -1;
        std::fclose(file);
    }
    return load;
}

// The least-squares slope of ys over xs; 0 with fewer than two distinct xs.
inline double benchSlope(const std::vector<double>& xs, const std::vector<double>& ys)
{
    const std::size_t n = std::min(xs.size(), ys.size());
    double meanX = 0, meanY = 0;
    for (std::size_t i = 0; i < n; ++i) {
        meanX += xs[i] / n;
        meanY += ys[i] / n;
    }
    double covariance = 0, variance = 0;
    for (std::size_t i = 0; i < n; ++i) {
        covariance += (xs[i] - meanX) * (ys[i] - meanY);
        variance += (xs[i] - meanX) * (xs[i] - meanX);
    }
    return variance > 0 ? covariance / variance : 0;
}
