#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "features/ai_assistant/help/help_search.h"

// An accepted help pack: every check passed.
struct HelpPack {
    int version = 0;
    QList<HelpChunk> chunks;

    // JSON text, or a value already decoded (a JSON string holding the pack's text is read as
    // that text). Any failing step gives no pack; never throws.
    static std::optional<HelpPack> tryParse(const QJsonValue &value);
    static std::optional<HelpPack> tryParse(const QByteArray &jsonText);
};

inline constexpr qsizetype kHelpPackMinChunks = 50;
inline constexpr qsizetype kHelpPackMaxChunks = 3000;
inline constexpr qsizetype kHelpTextMaxLength = 8000;

// The wording findings of one text, in rule order; empty when clean.
QStringList lintHelpText(const QString &text);
// Each chunk's findings on its title and text, prefixed "<id>: ".
QStringList lintChunks(const QList<HelpChunk> &chunks);
