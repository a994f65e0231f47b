// Keeps the best real time of each benchmark over its repetitions (the machine may be
// shared: the minimum is the least disturbed figure).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class BestTimeReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const std::string& name = run.run_name.function_name;
            const double t = run.GetAdjustedRealTime();
            const auto it = best.find(name);
            if (it == best.end() || t < it->second)
                best[name] = t;
            // The name with its arguments ("Load/1000"), without the repetition suffix.
            std::string full = run.run_name.function_name;
            if (!run.run_name.args.empty())
                full += "/" + run.run_name.args;
            const auto jt = byRun.find(full);
            if (jt == byRun.end() || t < jt->second)
                byRun[full] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The best time of a benchmark, -1 when it did not run.
    double Best(const std::string& name) const
    {
        const auto it = best.find(name);
        return it == best.end() ? -1.0 : it->second;
    }
    std::map<std::string, double> best;
    std::map<std::string, double> byRun;
};
