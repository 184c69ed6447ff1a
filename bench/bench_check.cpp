// The configuration check of full configurations: 63 polled devices, all
// mapped (nothing to report), and the largest a gateway holds, 63 devices
// with data on all four connections and both map lists full (hundreds of
// findings). Prints the median, the fastest and the slowest check, and the
// parts of the second. Target: a check under 5 ms.
//
//   bench_check [rounds]     figures in ms (default 200 rounds)

#include "FullConfig.h"
#include "Timing.h"
#include "budget/BusBudget.h"
#include "check/ConfigCheck.h"
#include "commission/Plan.h"
#include "model/MemoryMap.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// 63 devices each polled with 4 bytes each way, every connection mapped:
// a full configuration the check finds nothing in.
std::unique_ptr<ProjectConfig> CleanFullConfig() {
    auto c = GatewayFullConfig(0);
    c->InputMemCmdCount = c->OutputMemCmdCount = 0;
    for (int mac = 1; mac < MaxDevices; ++mac) {
        DeviceEntry &d = c->Devices[mac];
        for (IoConnection &io : d.Connections)
            io = {};
        d.Connections[ConnPolling] = {4, 0, 4, 0, 500, 2, 1, 1};
        c->InputMemCmds[c->InputMemCmdCount++] = {(mac - 1) * 4, 4, uint8_t(mac), 1, 0};
        c->OutputMemCmds[c->OutputMemCmdCount++] = {(mac - 1) * 4, 4, uint8_t(mac), 1, 1};
    }
    return c;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const auto clean = CleanFullConfig();
    int cleanFindings = 0;
    const Figures cleanCheck =
        Measure(rounds, [&] { cleanFindings = int(CheckConfiguration(*clean).Findings.size()); });
    // The write benchmarks' full configuration: every map entry shorter than
    // its connection, so hundreds of findings to word.
    const auto config = GatewayFullConfig(0);
    int findings = 0;
    const Figures check =
        Measure(rounds, [&] { findings = int(CheckConfiguration(*config).Findings.size()); });
    double load = 0;
    const Figures budget = Measure(rounds, [&] { load = EstimateBusBudget(*config).WorstPercent; });
    const Figures writable =
        Measure(rounds, [&] { CheckWritable(*config, GroupSet::All(), *config); });
    const Figures map = Measure(rounds, [&] {
        for (const MapArea a : {AreaInput, AreaOutput}) {
            MemoryMapArea area(a);
            RowColourSource colours(0);
            area.BuildRows(*config, colours);
            area.ShowLists(*config);
        }
    });
    auto line = [](const char *name, const Figures &f) {
        std::printf("  %-22s median %.3f ms, fastest %.3f ms, slowest %.3f ms\n", name, f.Median,
                    f.Min, f.Max);
    };
    std::printf("check of 63 polled devices, all mapped (%d findings), %d rounds\n", cleanFindings,
                rounds);
    line("check (target < 5 ms)", cleanCheck);
    std::printf(
        "check of 63 devices, 100 + 100 map entries (%d findings, worst-case load %.0f %%)\n",
        findings, load);
    line("check (target < 5 ms)", check);
    line("  bus budget", budget);
    line("  write's check", writable);
    line("  memory map shown", map);
    return 0;
}
