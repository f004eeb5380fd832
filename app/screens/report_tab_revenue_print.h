#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "core/models/dashboard_stats.h"
#include "core/models/report_period.h"
#include "modules/bill_printer/fonts/bill_fonts.h"

// The 80 mm revenue report of a day, a week or a month.
namespace revenue_print {

// What a press fixes: the title, the period in words and the time of printing.
struct Heading {
    ReportSelection selection;
    QString title;
    QString label;
    QString printedAt;
};

// "dd/MM/yyyy"; "Tuần dd/MM - dd/MM"; "Tháng M/yyyy". Titles: HÔM NAY, HÔM QUA, HÔM KIA, else NGÀY
// and the date; weeks and months in capitals.
Heading headingOf(const ReportSelection &selection, const QDateTime &now);
// "Bao_cao_doanh_thu_" and the label with every run of other than ASCII letters, digits, "_"
// and "-" made one "_".
QString jobNameOf(const QString &label);
// The one page, 226.77 points wide and as tall as its content. Throws when it cannot be made.
QByteArray renderPdf(const Heading &heading, const DashboardStats &stats, const QList<DailyRevenue> &daily,
                     const PdfFontPtr &regular, const PdfFontPtr &bold);

}  // namespace revenue_print
