#pragma once

#include <QRectF>

class QPainter;

// The assistant's round head logo in `box`, or a navy disc with "T" when the image is missing.
void paintLogoHead(QPainter &painter, const QRectF &box);
