#pragma once

#include <QLabel>

// "Phiên bản <version> (build <build number>)" from the application's package information
// (QCoreApplication::applicationVersion and its "buildNumber" property), small and
// medium-weight in the given colour. It takes no space while that text is empty.
class AppVersionLabel : public QLabel {
    Q_OBJECT
public:
    AppVersionLabel(const QColor &color, Qt::Alignment alignment, QWidget *parent = nullptr);

    // The text, or empty when the version or the build number cannot be read.
    static QString load();
};
