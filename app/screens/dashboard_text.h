#pragma once

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// A plain-text label of the dashboard's pieces: pixel size, weight and a CSS colour on a
// transparent background.
// The same look on a label made elsewhere (an ElidedLabel).
void styleDashboardLabel(QLabel *label, int px, QFont::Weight weight, const QString &color);
QLabel *dashboardLabel(const QString &text, int px, QFont::Weight weight, const QString &color, QWidget *parent);
