// The commissioning report of the largest configuration a gateway holds (63
// devices with data on all four connections, both map lists full, hundreds
// of findings): building its HTML, and writing it as HTML and as PDF.
// Prints the median, the fastest and the slowest of each, the PDF's size.
// Target: the report of a full configuration under 1 s.
//
//   bench_report [rounds]     figures in ms (default 10 rounds)

#include "FullConfig.h"
#include "Timing.h"
#include "report/CommissioningReport.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir dir;
    const auto config = GatewayFullConfig(0);
    ReportSource source;
    source.GatewayAddress = QStringLiteral("192.168.255.1");
    QString html;
    const Figures build = Measure(rounds, [&] { html = CommissioningReportHtml(*config, source); });
    const QString pdf = dir.filePath("full.pdf");
    const Figures htmlFile = Measure(rounds, [&] {
        WriteReportFile(dir.filePath("full.html"), CommissioningReportHtml(*config, source));
    });
    const Figures pdfFile =
        Measure(rounds, [&] { WriteReportFile(pdf, CommissioningReportHtml(*config, source)); });
    auto line = [](const char *name, const Figures &f) {
        std::printf("  %-26s median %.1f ms, fastest %.1f ms, slowest %.1f ms\n", name, f.Median,
                    f.Min, f.Max);
    };
    std::printf("report of 63 devices, 4 connections each, 100 + 100 map entries, %d rounds\n",
                rounds);
    line("HTML built", build);
    line("HTML file (target < 1 s)", htmlFile);
    line("PDF file (target < 1 s)", pdfFile);
    std::printf("  HTML %lld kB, PDF %lld kB\n", qlonglong(html.toUtf8().size() / 1024),
                qlonglong(QFileInfo(pdf).size() / 1024));
    return 0;
}
