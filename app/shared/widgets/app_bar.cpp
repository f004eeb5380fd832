#include "shared/widgets/app_bar.h"

#include <QHBoxLayout>
#include <QLabel>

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
