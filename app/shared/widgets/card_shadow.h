#pragma once

#include <QList>

#include "core/theme/kho_theme.h"

class QWidget;

// Draws `shadow` under `widget` (one effect per widget, so only its first entry).
void applyShadow(QWidget *widget, const QList<KhoTheme::Shadow> &shadow);
