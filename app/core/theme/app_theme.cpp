/*
 * Builds the application's look from the Palette colours: a QPalette for the widgets and a style
 * sheet whose @name tokens are replaced by hex colours. lightTheme makes both once and shares
 * them, while themed can also be applied to other sheets. The sidebar styles pair a font with a
 * colour and can be turned into style sheet text.
 */
#include "core/theme/app_theme.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QtDebug>

namespace {

// Gives "#RRGGBB" in capitals; any alpha is dropped.
QString hex(const QColor &c) { return c.name(QColor::HexRgb).toUpper(); }

QPalette buildPalette() {
    QPalette p;
    // Active and Inactive get the same colours, so widgets look the same when their window loses
    // focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, Palette::surface);
        p.setColor(group, QPalette::WindowText, Palette::onSurface);
        p.setColor(group, QPalette::Base, Palette::white);
        p.setColor(group, QPalette::AlternateBase, Palette::surface);
        p.setColor(group, QPalette::Text, Palette::onSurface);
        p.setColor(group, QPalette::Button, Palette::secondary);
        p.setColor(group, QPalette::ButtonText, Palette::onSecondary);
        p.setColor(group, QPalette::Highlight, Palette::primary);
        p.setColor(group, QPalette::HighlightedText, Palette::onPrimary);
        p.setColor(group, QPalette::Link, Palette::secondary);
        p.setColor(group, QPalette::PlaceholderText, Palette::placeholder);
        p.setColor(group, QPalette::ToolTipBase, Palette::primary);
        p.setColor(group, QPalette::ToolTipText, Palette::onPrimary);
        p.setColor(group, QPalette::Mid, Palette::border);
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, Palette::disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, Palette::disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Palette::disabledOnFill);
    p.setColor(QPalette::Disabled, QPalette::Button, Palette::disabledFill);
    p.setColor(QPalette::Disabled, QPalette::Window, Palette::surface);
    p.setColor(QPalette::Disabled, QPalette::Base, Palette::white);
    return p;
}

QString buildStyleSheet() {
    QFile file(QStringLiteral(":/theme/app_theme.qss"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "[AppTheme] the style sheet resource is missing";
        // An empty sheet leaves the theme with its palette alone.
        return {};
    }
    return AppTheme::themed(QString::fromUtf8(file.readAll()));
}

AppTheme::TextStyle sidebarStyle(QFont::Weight weight, const QColor &color) {
    QFont font;
    font.setFamilies({QStringLiteral("PlusJakartaSans"), QStringLiteral("Plus Jakarta Sans")});
    font.setPixelSize(TextSize::micro);
    font.setWeight(weight);
    return {font, color};
}

}  // namespace

QString AppTheme::themed(const QString &sheet) {
    // Built on the first call from the role table; lookups are case-sensitive.
    static const QHash<QString, QString> roles = [] {
        QHash<QString, QString> byName;
        for (const Palette::Role &role : Palette::kRoles) byName.insert(QString::fromLatin1(role.name), hex(role.color));
        return byName;
    }();
    // The match takes the longest run of letters and digits, so a name ends at the first other
    // character: "@ink;" gives the name "ink" and leaves the ";" in place.
    static const QRegularExpression token(QStringLiteral("@([A-Za-z][A-Za-z0-9]*)"));
    QString out;
    out.reserve(sheet.size());
    qsizetype from = 0;
    for (auto it = token.globalMatch(sheet); it.hasNext();) {
        const auto match = it.next();
        // Copies the text between the previous token and this one; `from` is where the uncopied
        // text starts.
        out += QStringView(sheet).mid(from, match.capturedStart() - from);
        const auto value = roles.constFind(match.captured(1));
        if (value != roles.cend()) {
            out += *value;
        } else {
            qWarning() << "[AppTheme] no colour role" << match.captured(0);
            // An unknown token stays in the sheet as written, and the warning names it.
            out += match.captured(0);
        }
        from = match.capturedEnd();
    }
    // The text after the last token, or the whole sheet when it has none.
    out += QStringView(sheet).mid(from);
    return out;
}

const AppTheme::Theme &AppTheme::lightTheme() {
    // Built on the first call, so the style sheet resource must be available by then; an empty
    // sheet from a failed load is kept for the whole run.
    static const Theme theme{buildPalette(), buildStyleSheet()};
    return theme;
}

QString AppTheme::TextStyle::styleSheet() const {
    // Only the first font family is written, not the fallbacks. The single arg call fills all four
    // places at once, so a "%" in one value is never taken for a place marker.
    return QStringLiteral("font-family: \"%1\"; font-size: %2px; font-weight: %3; color: %4;")
        .arg(font.families().value(0), QString::number(font.pixelSize()), QString::number(font.weight()),
             hex(color));
}

AppTheme::TextStyle AppTheme::sidebarActiveStyle() { return sidebarStyle(TextWeight::strong, Palette::ink); }

AppTheme::TextStyle AppTheme::sidebarInactiveStyle() { return sidebarStyle(TextWeight::regular, Palette::disabledText); }
