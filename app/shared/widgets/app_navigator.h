#pragma once

#include <QHash>
#include <QStackedWidget>
#include <QVariantMap>
#include <functional>

// The stack of named pages of the root application. A route name is looked up in the table
// first, then handed to the route generator; a name that neither knows yields no page, and the
// navigation call answers false and changes nothing. Pages above the top one are destroyed when
// they leave the stack.
//
// Every page pushed over another has a way back: Alt+Left, the Back key and the mouse's back
// button anywhere in it take it off, and so does Escape unless something inside it (a sheet, a
// field) takes that key first; a page's own back arrow calls `goBack`.
class AppNavigator : public QStackedWidget {
    Q_OBJECT
public:
    using PageBuilder = std::function<QWidget *(const QVariantMap &arguments)>;
    // nullptr: the generator has no page for that name.
    using RouteGenerator = std::function<QWidget *(const QString &name, const QVariantMap &arguments)>;
    using RoutePredicate = std::function<bool(const QString &routeName)>;

    explicit AppNavigator(QWidget *parent = nullptr);

    void setRoutes(QHash<QString, PageBuilder> routes);
    void setRouteGenerator(RouteGenerator generator);

    bool pushNamed(const QString &name, const QVariantMap &arguments = {});
    // The top page is replaced (and destroyed) by the new one.
    bool pushReplacementNamed(const QString &name, const QVariantMap &arguments = {});
    // Pushes the page, then removes every page below it until `keep` accepts one (a predicate
    // that always answers false clears the whole stack).
    bool pushNamedAndRemoveUntil(const QString &name, const RoutePredicate &keep, const QVariantMap &arguments = {});
    // Removes the top page; the last page is never removed. Answers whether one was removed.
    bool pop();
    // Puts a ready page on top under `name` (the root application's launch page).
    void pushPage(QWidget *page, const QString &name, const QVariantMap &arguments = {});

    // Takes `page` off its navigator when it is the top page and lies over another one.
    static bool goBack(QWidget *page);
    // Whether `page` lies over another page of its navigator (so it has a way back).
    static bool isPushedPage(const QWidget *page);

    QStringList routeNames() const;  // bottom to top
    QString currentRouteName() const;
    QWidget *currentPage() const { return currentWidget(); }

    // The route name and arguments a page was opened with.
    static QString routeNameOf(const QWidget *page);
    static QVariantMap argumentsOf(const QWidget *page);
    // The navigator that holds `widget` (or one of its ancestors), nullptr when there is none.
    static AppNavigator *of(QWidget *widget);

Q_SIGNALS:
    void routeChanged(const QString &name);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void focusCurrentPage();
    QWidget *build(const QString &name, const QVariantMap &arguments) const;
    void removePage(QWidget *page);
    void announce();

    QHash<QString, PageBuilder> m_routes;
    RouteGenerator m_generator;
};
