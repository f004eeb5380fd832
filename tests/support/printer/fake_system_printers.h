#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "platform/printing/system_printers.h"

// The system's printers as a test scripts them: a fixed queue list (or a failing listing), and
// a record of every job, each answered ok unless the queue is listed as failing.
class FakeSystemPrinters : public SystemPrinters {
public:
    struct Job {
        enum class Kind { Pdf, Raw, DrawerKick };
        Kind kind;
        QString printer;
        QByteArray bytes;
        QString jobName;
    };

    std::optional<QList<SystemPrinterInfo>> printers = QList<SystemPrinterInfo>{};
    int listings = 0;
    QList<Job> jobs;
    QStringList failingPrinters;
    // A job whose number (from 0, in order) is listed here fails.
    QList<int> failingJobs;

    QCoro::Task<std::optional<QList<SystemPrinterInfo>>> listPrinters() override {
        ++listings;
        co_return printers;
    }
    QCoro::Task<SystemPrintAnswer> printPdf(QString printer, QByteArray pdf, QString jobName) override {
        co_return record({Job::Kind::Pdf, printer, pdf, jobName});
    }
    QCoro::Task<SystemPrintAnswer> sendRaw(QString queue, QByteArray bytes, RawJobKind kind) override {
        co_return record({kind == RawJobKind::Data ? Job::Kind::Raw : Job::Kind::DrawerKick, queue, bytes, {}});
    }

    QList<Job> jobsOf(Job::Kind kind) const {
        QList<Job> found;
        for (const Job &job : jobs)
            if (job.kind == kind) found.append(job);
        return found;
    }

private:
    SystemPrintAnswer record(Job job) {
        const int number = int(jobs.size());
        jobs.append(job);
        SystemPrintAnswer answer;
        answer.ok = !failingPrinters.contains(job.printer) && !failingJobs.contains(number);
        answer.output = answer.ok ? QStringLiteral("MV_OK") : QStringLiteral("MV_FAIL");
        return answer;
    }
};

// The print dialog as a test scripts it: records each document and answers `accept`.
class FakePrintDialog : public PdfPrintDialog {
public:
    bool accept = true;
    QList<QPair<QString, QByteArray>> shown;

    QCoro::Task<bool> printWithDialog(QByteArray pdf, QString jobName) override {
        shown.append({jobName, pdf});
        co_return accept;
    }
};
