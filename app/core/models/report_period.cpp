#include "core/models/report_period.h"

ReportSelection ReportSelection::startingAt(ReportPeriod period, const QDateTime &now) {
    const QDateTime local = now.toLocalTime();
    return ReportSelection{period, local.date(), mondayOf(local), local.date().year(), local.date().month()};
}

QDateTime mondayOf(const QDateTime &t) {
    const QDate d = t.toLocalTime().date();
    return d.addDays(1 - d.dayOfWeek()).startOfDay();
}

std::pair<qint64, qint64> rangeFor(const ReportSelection &s) {
    switch (s.period) {
    case ReportPeriod::today:
        return {s.day.startOfDay().toMSecsSinceEpoch(), s.day.addDays(1).startOfDay().toMSecsSinceEpoch()};
    case ReportPeriod::week: {
        const QDate start = s.weekStart.toLocalTime().date();
        return {start.startOfDay().toMSecsSinceEpoch(), start.addDays(7).startOfDay().toMSecsSinceEpoch()};
    }
    case ReportPeriod::month: {
        const QDate first(s.year, s.month, 1);
        return {first.startOfDay().toMSecsSinceEpoch(), first.addMonths(1).startOfDay().toMSecsSinceEpoch()};
    }
    }
    return {0, 0};
}

QString reportLabel(const ReportSelection &s, const QDate &today) {
    switch (s.period) {
    case ReportPeriod::today:
        return s.day == today ? QStringLiteral("Hôm nay") : s.day.toString(QStringLiteral("dd/MM/yyyy"));
    case ReportPeriod::week: {
        const std::pair<qint64, qint64> r = rangeFor(s);
        const QDateTime last = QDateTime::fromMSecsSinceEpoch(r.second - 86'400'000);
        return QStringLiteral("Tuần ") + s.weekStart.toLocalTime().toString(QStringLiteral("dd/MM")) + QStringLiteral(" - ") +
               last.toString(QStringLiteral("dd/MM"));
    }
    case ReportPeriod::month:
        return QStringLiteral("Tháng %1/%2").arg(s.month).arg(s.year);
    }
    return {};
}

ReportSelection stepped(ReportSelection s, int direction) {
    switch (s.period) {
    case ReportPeriod::today:
        s.day = QDateTime(s.day, QTime(12, 0)).addSecs(qint64(direction) * 86'400).date();
        break;
    case ReportPeriod::week:
        s.weekStart = mondayOf(s.weekStart.addSecs(qint64(direction) * 604'800 + 12 * 3600));
        break;
    case ReportPeriod::month: {
        const QDate next = QDate(s.year, s.month, 1).addMonths(direction);
        s.year = next.year();
        s.month = next.month();
        break;
    }
    }
    return s;
}
