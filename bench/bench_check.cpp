// The configuration check of the largest configuration a gateway holds: 63
// devices with data on all four connections and both map lists full. Prints
// the median, the fastest and the slowest check, and the bus budget's share
// of it. Target: the whole check under 5 ms.
//
//   bench_check [rounds]     figures in ms (default 200 rounds)

#include "FullConfig.h"
#include "budget/BusBudget.h"
#include "check/ConfigCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

struct Figures {
    double Median = 0, Min = 0, Max = 0;
};

Figures Measure(int rounds, const std::function<void()> &what) {
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        what();
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const auto config = GatewayFullConfig(0);
    int findings = 0;
    const Figures check =
        Measure(rounds, [&] { findings = int(CheckConfiguration(*config).Findings.size()); });
    double load = 0;
    const Figures budget = Measure(rounds, [&] { load = EstimateBusBudget(*config).WorstPercent; });
    std::printf("check of 63 devices, 100 + 100 map entries (%d findings, worst-case load %.0f %%),"
                " %d rounds\n",
                findings, load, rounds);
    std::printf("  check        median %.3f ms, fastest %.3f ms, slowest %.3f ms (target < 5 ms)\n",
                check.Median, check.Min, check.Max);
    std::printf("  bus budget   median %.3f ms, fastest %.3f ms, slowest %.3f ms\n", budget.Median,
                budget.Min, budget.Max);
    return 0;
}
