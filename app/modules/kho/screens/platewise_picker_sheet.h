#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/services/http_client.h"
#include "shared/widgets/sheet_panel.h"

class PlatewiseClient;
class QAbstractButton;

// The matches of a recipe-image search as a grid of three columns; a tap on a tile closes the
// picker with {"imageUrl": the picture's absolute address, "name": the caption}. Captions are
// plain text.
class PlatewisePickerSheet : public SheetPanel {
    Q_OBJECT
public:
    PlatewisePickerSheet(QJsonArray results, std::shared_ptr<const PlatewiseClient> platewise, HttpClientPtr imageHttp,
                         QWidget *parent = nullptr);

    QList<QAbstractButton *> tiles() const { return m_tiles; }
    QString countLine() const;

    // Opens the picker over the window of `context`; none when it was closed without a pick.
    static QCoro::Task<std::optional<QJsonObject>> pick(QWidget *context, QJsonArray results,
                                                        std::shared_ptr<const PlatewiseClient> platewise,
                                                        HttpClientPtr imageHttp);

private:
    QJsonArray m_results;
    QList<QAbstractButton *> m_tiles;
};
