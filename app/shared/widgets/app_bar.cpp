#include "shared/widgets/app_bar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QToolButton>

#include "shared/widgets/app_navigator.h"
#include "shared/widgets/material_icon_view.h"

AppBar::AppBar(const QString &title, QWidget *parent) : QWidget(parent), m_title(new QLabel(title, this)) {
    setProperty("appBar", true);
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(56);
    QFont font = m_title->font();
    font.setPixelSize(20);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(m_title);
}

QString AppBar::title() const { return m_title->text(); }

void AppBar::setTitle(const QString &title) { m_title->setText(title); }

QToolButton *AppBar::addBackButton(QWidget *page) {
    if (m_back) return m_back;
    m_back = new QToolButton(this);
    m_back->setObjectName(QStringLiteral("appBarBack"));
    m_back->setToolTip(QStringLiteral("Quay lại"));
    m_back->setAccessibleName(QStringLiteral("Quay lại"));
    m_back->setIcon(MaterialIconView::icon(QStringLiteral("arrow_back"), Qt::white, 24));
    m_back->setIconSize(QSize(24, 24));
    m_back->setFixedSize(40, 40);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 20px; }"
                                         " QToolButton:hover { background: rgba(255,255,255,0.18); }"));
    auto *row = static_cast<QHBoxLayout *>(layout());
    row->setContentsMargins(4, 0, 16, 0);
    row->insertWidget(0, m_back);
    // The keys reach the page only while the focus is inside it, so a sheet open over it keeps
    // its own Escape; a page shown with the focus elsewhere takes it.
    m_page = page;
    page->installEventFilter(this);
    const QPointer<QWidget> target(page);
    auto leave = [target] {
        if (!target) return;
        if (AppNavigator *nav = AppNavigator::of(target); nav && nav->currentPage() == target) nav->pop();
    };
    connect(m_back, &QToolButton::clicked, page, leave);
    for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_Back)}) {
        auto *shortcut = new QShortcut(keys, page);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, page, leave);
    }
    return m_back;
}

bool AppBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_page && event->type() == QEvent::Show && !m_page->isAncestorOf(QApplication::focusWidget()))
        m_page->setFocus(Qt::OtherFocusReason);
    return QWidget::eventFilter(watched, event);
}
