#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/ban_models.h"
#include "shared/widgets/sheet_panel.h"
#include "core/theme/text_styles.h"

class ClampedLabel;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ban_widgets {
// A push button drawn by its own style sheet (the window's button style would raise its height).
QPushButton *button(const QString &text, const QColor &fill, const QColor &textColor, int height = 44,
                    const QColor &border = Qt::transparent);
QLabel *label(const QString &text, int pixelSize, const QColor &color, int weight = 400);
}  // namespace ban_widgets

// Creating or editing a zone: name, icon and colour. Closes with {"name","color","iconCode"},
// {"delete": true} (editing only) or nothing.
class ZoneFormSheet : public SheetPanel {
    Q_OBJECT
public:
    explicit ZoneFormSheet(std::optional<BanZoneModel> zone, QWidget *parent = nullptr);
    static const QList<int> kIconCodes;
    static const QList<quint32> kPalette;

    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *iconTile(int code) const;
    QPushButton *swatch(quint32 argb) const;
    int selectedIconCode() const { return m_iconCode; }
    quint32 selectedColor() const { return m_color; }
    void save();

private:
    void restyle();
    QLineEdit *m_name;
    QPushButton *m_save;
    QPushButton *m_delete = nullptr;
    QList<QPushButton *> m_tiles;
    QList<QPushButton *> m_swatches;
    quint32 m_color;
    int m_iconCode;
    bool m_edit;
};

// Creating tables (one or a numbered batch) or editing one. Closes with {"name","zoneId",
// "capacity","shape","batchCount"}, {"delete": true} (editing only) or nothing.
class TableFormSheet : public SheetPanel {
    Q_OBJECT
public:
    TableFormSheet(QList<BanZoneModel> zones, QString zoneId, std::optional<BanTableModel> table,
                    QWidget *parent = nullptr);
    // How long a quick count's change of look takes.
    static constexpr std::chrono::milliseconds kQuickCountChange{150};

    QLineEdit *nameField() const { return m_name; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *zoneChip(const QString &zoneId) const;
    QPushButton *quickCount(int count) const;
    QPushButton *batchPlus() const { return m_batchPlus; }
    QPushButton *batchMinus() const { return m_batchMinus; }
    QPushButton *seatsPlus() const { return m_seatsPlus; }
    QPushButton *seatsMinus() const { return m_seatsMinus; }
    ClampedLabel *preview() const { return m_preview; }
    int batchCount() const { return m_batch; }
    int capacity() const { return m_capacity; }
    QString selectedZoneId() const { return m_zoneId; }
    void save();

private:
    void refresh();
    QList<BanZoneModel> m_zones;
    QString m_zoneId;
    bool m_edit;
    int m_capacity = 4;
    int m_batch = 1;
    QLineEdit *m_name;
    QPushButton *m_save;
    QPushButton *m_delete = nullptr;
    QList<QPair<QString, QPushButton *>> m_zoneChips;
    QList<QPair<int, QPushButton *>> m_quick;
    QPushButton *m_batchPlus = nullptr;
    QPushButton *m_batchMinus = nullptr;
    QPushButton *m_seatsPlus;
    QPushButton *m_seatsMinus;
    QLabel *m_batchLabel = nullptr;
    QLabel *m_seatsLabel;
    ClampedLabel *m_preview = nullptr;
};

// The guest count of a free table and the button that opens it; closes with the session
// (a QVariant holding BanSessionModel) or nothing.
class OpenTableSheet : public SheetPanel {
    Q_OBJECT
public:
    using OnOpen = std::function<QCoro::Task<BanSessionModel>(int guests)>;
    OpenTableSheet(BanTableModel table, BanZoneModel zone, OnOpen onOpen, QWidget *parent = nullptr);

    QPushButton *plusButton() const { return m_plus; }
    QPushButton *minusButton() const { return m_minus; }
    QPushButton *openButton() const { return m_open; }
    int guests() const { return m_guests; }
    bool isBusy() const { return m_busy; }
    void open();

private:
    QCoro::Task<> run();
    void refresh();
    BanTableModel m_table;
    BanZoneModel m_zone;
    OnOpen m_onOpen;
    int m_guests = 1;
    bool m_busy = false;
    QLabel *m_count;
    QPushButton *m_plus;
    QPushButton *m_minus;
    QPushButton *m_open;
    QWidget *m_veil;
};

Q_DECLARE_METATYPE(BanSessionModel)
