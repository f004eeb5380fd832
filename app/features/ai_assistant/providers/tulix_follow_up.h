#pragma once

#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <optional>

// Chat shorthand and follow-ups: a message that only makes sense after the previous answer is
// turned into a whole question, or recognised as leaning on the previous turn. The previous
// question is the one the follow-up memory holds. Pure text tests; an empty message gives no
// rewrite and false from every test.

// Shorthand spelled out ("hnay bán đc bn" → "hôm nay bán được bao nhiêu"), in plain letters when
// the rest of the message is written without marks.
QString tulixNormalizeTeen(const QString &message);
// The whole question a short follow-up stands for, or none.
std::optional<QString> tulixRewriteFollowUp(const QString &message, const QString &previous);
// The message with the previous question's one period added, or none.
std::optional<QString> tulixCarryPeriod(const QString &message, const QString &previous);
// An explicit follow-up ("vẫn không được", "phân tích doanh thu").
bool tulixIsFollowUp(const QString &message, const QString &previous);
// A short follow-up to an answer with figures or advice.
bool tulixShortFollowUp(const QString &message, const QString &previous);
// A short question about what the previous help answer spoke of.
bool tulixHelpAboutPrevious(const QString &message);
// A follow-up to a help answer.
bool tulixHelpFollowUp(const QString &message);

namespace tulix {
QList<QPair<QString, QRegularExpression>> followUpPatternsForCheck();
}  // namespace tulix
