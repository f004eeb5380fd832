// The application's core: everything of the back end's set, plus QCoro and the Gui types the
// core paints with. No Widgets here.
#include "backend.h"

#include <cmath>

#include <QColor>
#include <QImage>
#include <QNetworkReply>
#include <QPainter>
#include <QRegularExpression>

#include <qcoro/qcorotask.h>
