/*
 * Fills a small label with the application's version and build number. The constructor reads the
 * text once, so both values must be set on the application before the label is created.
 */
#include "shared/widgets/app_version_label.h"

#include "core/theme/text_styles.h"

#include <QCoreApplication>

AppVersionLabel::AppVersionLabel(const QColor &color, Qt::Alignment alignment, QWidget *parent) : QLabel(parent) {
    setAlignment(alignment);
    QFont f = font();
    f.setPixelSize(TextSize::small);
    f.setWeight(QFont::Medium);
    setFont(f);
    setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    const QString text = load();
    setText(text);
    setVisible(!text.isEmpty());
}

QString AppVersionLabel::load() {
    auto *app = QCoreApplication::instance();
    if (!app) return {};
    const QString version = QCoreApplication::applicationVersion().trimmed();
    const QString build = app->property("buildNumber").toString().trimmed();
    // Needs both parts: a version "1.2.0" with a blank build number gives an empty text, and the
    // constructor then hides the label.
    if (version.isEmpty() || build.isEmpty()) return {};
    return QStringLiteral("Phiên bản ") + version + QStringLiteral(" (build ") + build + QStringLiteral(")");
}
