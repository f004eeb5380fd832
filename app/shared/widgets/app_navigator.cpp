#include "shared/widgets/app_navigator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {
const char kRouteName[] = "mvRouteName";
const char kRouteArguments[] = "mvRouteArguments";
}  // namespace

AppNavigator::AppNavigator(QWidget *parent) : QStackedWidget(parent) {
    // The back button and keys reach the navigator even over children that would take them.
    qApp->installEventFilter(this);
}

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

void AppNavigator::announce() {
    focusCurrentPage();
    Q_EMIT routeChanged(currentRouteName());
}

// Escape travels up from the focus; a page shown while the focus is elsewhere takes it, so the
// key reaches it. A page that chose its own focus keeps that choice.
void AppNavigator::focusCurrentPage() {
    QWidget *page = currentWidget();
    if (!page || !isVisible() || page->isAncestorOf(QApplication::focusWidget())) return;
    QWidget *chosen = page->focusWidget();
    (chosen && page->isAncestorOf(chosen) ? chosen : page)->setFocus(Qt::OtherFocusReason);
}

void AppNavigator::showEvent(QShowEvent *event) {
    QStackedWidget::showEvent(event);
    focusCurrentPage();
}

// Escape travels up from the focus, so a sheet or a field that takes it keeps it.
void AppNavigator::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && pop()) {
        event->accept();
        return;
    }
    QStackedWidget::keyPressEvent(event);
}

// Alt+Left, the Back key and the mouse's back button mean nothing else anywhere in a page (a
// scroll area would take Alt+Left as a step left), so they are caught before any child sees them.
bool AppNavigator::eventFilter(QObject *watched, QEvent *event) {
    bool back = false;
    if (event->type() == QEvent::MouseButtonPress) {
        back = static_cast<QMouseEvent *>(event)->button() == Qt::BackButton;
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        back = key->key() == Qt::Key_Back || (key->key() == Qt::Key_Left && key->modifiers() == Qt::AltModifier);
    }
    if (back && watched->isWidgetType() && count() > 1) {
        QWidget *page = currentWidget();
        auto *target = static_cast<QWidget *>(watched);
        if (page && (target == page || page->isAncestorOf(target))) {
            pop();
            return true;
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

bool AppNavigator::goBack(QWidget *page) {
    AppNavigator *nav = of(page);
    return nav && nav->currentPage() == page && nav->pop();
}

bool AppNavigator::isPushedPage(const QWidget *page) {
    const AppNavigator *nav = of(const_cast<QWidget *>(page));
    return nav && nav->indexOf(const_cast<QWidget *>(page)) >= 1;
}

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
