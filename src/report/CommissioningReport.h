#pragma once
// The commissioning report: what an engineer files when a gateway is
// commissioned. The gateway (its address and versions) or the settings file
// (its name and SHA-256), the date and this program's version; the devices
// with their connections, both memory maps as address ranges, the system,
// COM and bus settings, the bus budget (an estimate) and the check's
// findings. Built as HTML from the configuration alone, written as HTML or
// as PDF with Qt's own text document and PDF writer. No widgets.

#include "check/ConfigCheck.h"
#include "model/ProjectConfig.h"

#include <QDateTime>
#include <QString>

struct ReportSource {
    // Online: the gateway the configuration was read from; its versions are
    // the configuration's.
    QString GatewayAddress;
    // Offline: the settings file and the SHA-256 of its bytes (hexadecimal).
    QString FileName;
    QString FileSha256;
    QDateTime When = QDateTime::currentDateTime();
};

// The SHA-256 of the file's bytes in lower-case hexadecimal; empty when it
// cannot be read.
QString FileSha256(const QString &path);

// The whole report as one HTML document (UTF-8, no external parts).
QString CommissioningReportHtml(const ProjectConfig &config, const ReportSource &source,
                                const CheckOptions &options = {});

enum class ReportFormat { Html, Pdf };
// By the name's ending: ".pdf" (any case) is PDF, anything else HTML.
ReportFormat ReportFormatOf(const QString &path);

// Writes the report to path whole or not at all: a file that was there stays
// as it was when the write fails. PDF needs a QGuiApplication (fonts).
// False with *error saying why.
bool WriteReportFile(const QString &path, const QString &html, QString *error = nullptr);
