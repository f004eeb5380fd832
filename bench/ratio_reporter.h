/*
 * Stores the adjusted real time of every reported run under its benchmark name while the console
 * table still prints as usual. After the run, two stored times are divided and printed against a
 * goal.
 */
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Keeps each run's time per iteration by name, for the ratios the benchmarks print.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

inline void printRatio(const RatioReporter &r, const char *name, const char *ours, const char *floor, double goal) {
    const auto a = r.times.find(ours);
    const auto b = r.times.find(floor);
    // A filtered-out or misspelt name, or a zero floor, prints nothing instead of dividing.
    if (a == r.times.end() || b == r.times.end() || b->second <= 0) return;
    const double ratio = a->second / b->second;
    std::printf("%s: %.2fx (goal at most %.1fx) %s\n", name, ratio, goal, ratio <= goal ? "ok" : "ABOVE GOAL");
}
