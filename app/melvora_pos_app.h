#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>

class AppNavigator;
class ProviderContainer;
class QScreen;

// The root application: the window "Melvora POS" with the light theme, the Vietnamese locale
// and the navigator of the program's named routes. Started with a guest ordering link it shows
// only that link's page (no splash, no session restore); otherwise the splash at "/". Every page
// it shows lives in the provider scope of `container`, the root's container.
class MelvoraPOSApp : public QWidget {
    Q_OBJECT
public:
    explicit MelvoraPOSApp(ProviderContainer &container, const QString &initialRouteName = QStringLiteral("/"),
                           QWidget *parent = nullptr);

    AppNavigator *navigator() const { return m_navigator; }

    // The guest page to show first for this initial route name, or nullptr.
    static QWidget *customerLaunchPage(const QString &initialRouteName);
    // The page for a route name outside the table, or nullptr when there is none. The staff's
    // administration page needs the root's container (its role gate refuses over `anchor`).
    static QWidget *generateRoute(const QString &name, ProviderContainer *container = nullptr,
                                  QWidget *anchor = nullptr);

    // The window's preferred first size, and the frame a window manager may add around it.
    static constexpr QSize kPreferredSize{1280, 800};
    static constexpr int kFrameAllowance = 48;
    // On a screen whose free area is `available`: whether the window opens maximised (the
    // preferred size and its frame do not fit), and where it opens (centred at the preferred
    // size, or the whole free area).
    static bool opensMaximized(const QRect &available);
    static QRect initialGeometry(const QRect &available);
    // Places and shows the window on `screen` (the primary screen when null) so that all of it
    // is on that screen's free area.
    void showFitted(QScreen *screen = nullptr);

    void setVisible(bool visible) override;

private:
    AppNavigator *m_navigator;
};
