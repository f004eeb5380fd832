#pragma once

#include <QWidget>

class AppNavigator;

// The root application: the window "Melvora POS" with the light theme, the Vietnamese locale
// and the navigator of the program's named routes. Started with a guest ordering link it shows
// only that link's page (no splash, no session restore); otherwise the splash at "/".
class MelvoraPOSApp : public QWidget {
    Q_OBJECT
public:
    explicit MelvoraPOSApp(const QString &initialRouteName = QStringLiteral("/"), QWidget *parent = nullptr);

    AppNavigator *navigator() const { return m_navigator; }

    // The guest page to show first for this initial route name, or nullptr.
    static QWidget *customerLaunchPage(const QString &initialRouteName);
    // The page for a route name outside the table, or nullptr when there is none.
    static QWidget *generateRoute(const QString &name);

private:
    AppNavigator *m_navigator;
};
