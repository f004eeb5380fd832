#include "shared/widgets/app_navigator.h"

namespace {
const char kRouteName[] = "mvRouteName";
const char kRouteArguments[] = "mvRouteArguments";
}  // namespace

AppNavigator::AppNavigator(QWidget *parent) : QStackedWidget(parent) {}

void AppNavigator::setRoutes(QHash<QString, PageBuilder> routes) { m_routes = std::move(routes); }

void AppNavigator::setRouteGenerator(RouteGenerator generator) { m_generator = std::move(generator); }

QWidget *AppNavigator::build(const QString &name, const QVariantMap &arguments) const {
    QWidget *page = nullptr;
    if (auto it = m_routes.constFind(name); it != m_routes.constEnd()) page = (*it)(arguments);
    else if (m_generator) page = m_generator(name, arguments);
    if (page) {
        page->setProperty(kRouteName, name);
        page->setProperty(kRouteArguments, arguments);
    }
    return page;
}

void AppNavigator::pushPage(QWidget *page, const QString &name, const QVariantMap &arguments) {
    page->setProperty(kRouteName, name);
    page->setProperty(kRouteArguments, arguments);
    setCurrentIndex(addWidget(page));
    announce();
}

bool AppNavigator::pushNamed(const QString &name, const QVariantMap &arguments) {
    QWidget *page = build(name, arguments);
    if (!page) return false;
    setCurrentIndex(addWidget(page));
    announce();
    return true;
}

bool AppNavigator::pushReplacementNamed(const QString &name, const QVariantMap &arguments) {
    QWidget *page = build(name, arguments);
    if (!page) return false;
    QWidget *old = currentWidget();
    setCurrentIndex(addWidget(page));
    if (old) removePage(old);
    announce();
    return true;
}

bool AppNavigator::pushNamedAndRemoveUntil(const QString &name, const RoutePredicate &keep, const QVariantMap &arguments) {
    QWidget *page = build(name, arguments);
    if (!page) return false;
    const int below = count();
    setCurrentIndex(addWidget(page));
    for (int i = below - 1; i >= 0; --i) {
        QWidget *w = widget(i);
        if (keep && keep(routeNameOf(w))) break;
        removePage(w);
    }
    announce();
    return true;
}

bool AppNavigator::pop() {
    if (count() < 2) return false;
    removePage(widget(count() - 1));
    setCurrentIndex(count() - 1);
    announce();
    return true;
}

void AppNavigator::removePage(QWidget *page) {
    removeWidget(page);
    page->hide();
    page->deleteLater();  // it may be the caller of this navigation
}

void AppNavigator::announce() { Q_EMIT routeChanged(currentRouteName()); }

QStringList AppNavigator::routeNames() const {
    QStringList names;
    for (int i = 0; i < count(); ++i) names << routeNameOf(widget(i));
    return names;
}

QString AppNavigator::currentRouteName() const { return currentWidget() ? routeNameOf(currentWidget()) : QString(); }

QString AppNavigator::routeNameOf(const QWidget *page) { return page ? page->property(kRouteName).toString() : QString(); }

QVariantMap AppNavigator::argumentsOf(const QWidget *page) {
    return page ? page->property(kRouteArguments).toMap() : QVariantMap();
}

AppNavigator *AppNavigator::of(QWidget *widget) {
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *nav = qobject_cast<AppNavigator *>(w)) return nav;
    return nullptr;
}
