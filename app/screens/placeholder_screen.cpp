#include "screens/placeholder_screen.h"

#include <QVBoxLayout>

#include "core/widgets/app_bar.h"

PlaceholderScreen::PlaceholderScreen(const QString &title, QWidget *parent) : QWidget(parent), m_title(title) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new AppBar(title, this));
    layout->addStretch(1);
}
