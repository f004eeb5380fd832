/*
 * Builds a one-line strip that scrolls sideways, in two steps. The first call makes the scroll
 * area and an empty row, the caller adds its widgets, and the second call closes the row.
 */
#include "shared/widgets/sideways_row.h"

#include <QHBoxLayout>
#include <QScrollArea>

SidewaysRow makeSidewaysRow(const char *objectName, QWidget *parent) {
    auto *area = new QScrollArea(parent);
    area->setObjectName(QLatin1String(objectName));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *content = new QWidget;
    content->setObjectName(QLatin1String(objectName) + QStringLiteral("Content"));
    content->setStyleSheet(QStringLiteral("#%1 { background: transparent; }").arg(content->objectName()));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    area->setWidget(content);
    area->viewport()->setAutoFillBackground(false);
    return {area, row};
}

void fitSidewaysRow(const SidewaysRow &row) {
    row.row->addStretch(1);
    // Measured once from the present content: a widget appended later lands after the stretch and
    // does not raise the height.
    row.area->setFixedHeight(row.area->widget()->sizeHint().height());
}
