#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

enum class TulixDomain { sales, inventory, finance, staff, operations, help, general };
QString tulixDomainName(TulixDomain domain);

struct ClassificationResult {
    TulixDomain domain = TulixDomain::general;
    QString intent;
    double confidence = 0;
    QVariantMap entities;
    bool requiresLiveData = false;
    std::optional<QString> tool;
    bool needsClarification = false;

    QJsonObject toJson() const;
};

// A period key: "today", "days:7", "month:2025-5", "quarter:2025-1", "year:2024",
// "unsupported", ...; none when the text names no period.
using TulixPeriodKey = std::optional<QString>;

// What a question to the assistant asks for, decided on the device by fixed rules. Pure text
// processing; "now" is the device's local time through Clock unless given.
class IntentClassifier {
public:
    struct LongPeriod {
        QString key;
        qsizetype start = 0;
        qsizetype end = 0;
    };

    static ClassificationResult classify(const QString &question);
    static TulixPeriodKey timeRangeIn(const QString &text);

    static TulixPeriodKey _findTimeRange(const QString &text, const QDateTime &now);
    static TulixPeriodKey _findTimeRange(const QString &text);
    static QString _extractTimeRange(const QString &text);
    static QString _comparisonRange(const QString &text);
    static bool _matchesKeywords(const QString &text, const QStringList &keywords);
    static bool _matchesWords(const QString &text, const QStringList &words);
    static bool _revenueLoose(const QString &text);
    static std::optional<LongPeriod> _longPeriod(const QString &folded, const QDateTime &now);

    static ClassificationResult _unknownResult();
    // Every keyword and word of the rule table, in rule order.
    static QStringList ruleKeywords();

    // Every pattern the classifier uses, by name, so a test can see each one compile on the
    // machine's regular-expression engine.
    static QList<QPair<QString, QRegularExpression>> patternsForCheck();
};
