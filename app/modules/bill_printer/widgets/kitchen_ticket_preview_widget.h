#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRectF>
#include <QScrollArea>
#include <QString>

#include "modules/bill_printer/providers/kitchen_ticket_template_provider.h"

// The three drawings of the fixed sample kitchen ticket: the designer's live preview, the compact
// one beside a kitchen station in the printer settings, and the preset gallery's.
enum class KitchenSampleStyle { designer, station, gallery };

// One mark on the sample ticket, in the card's coordinates.
struct TicketMark {
    enum class Kind { text, rule, circle, bar };
    Kind kind = Kind::text;
    QRectF box;
    QString text;
    QFont font;
    QColor color;
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
};

// The sample ticket laid out on a card of `width` (its inset included); `height` receives the
// card's height.
QList<TicketMark> layoutKitchenSample(const KitchenTicketTemplate &tpl, KitchenSampleStyle style, double width,
                                      double *height);
// The card's share of the room the preview has.
double kitchenSampleWidthFraction(const KitchenTicketTemplate &tpl, KitchenSampleStyle style);
// A note line as the sample shows it: "↳ ", a topping line shortened to "+ <topping>".
QString kitchenSampleNoteLine(const QString &line);

// The white ticket card itself, as wide as its fraction of its own width allows, centred.
class KitchenTicketCard : public QWidget {
    Q_OBJECT
public:
    KitchenTicketCard(KitchenTicketTemplate tpl, KitchenSampleStyle style, QWidget *parent = nullptr);
    void setTemplate(const KitchenTicketTemplate &tpl);
    const KitchenTicketTemplate &ticketTemplate() const { return m_tpl; }
    // The card's rectangle inside this widget for its current width.
    QRectF cardRect() const;
    QList<TicketMark> marks() const;
    // The texts drawn, top to bottom.
    QStringList texts() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitchenTicketTemplate m_tpl;
    KitchenSampleStyle m_style;
};

// The station preview of the printer settings screen, and (with the designer's style) the
// designer's live preview: the card in a scrolling area with a 20-pixel margin.
class KitchenTicketPreviewWidget : public QScrollArea {
    Q_OBJECT
public:
    explicit KitchenTicketPreviewWidget(KitchenTicketTemplate tpl, QWidget *parent = nullptr,
                                        KitchenSampleStyle style = KitchenSampleStyle::station);
    void setTemplate(const KitchenTicketTemplate &tpl) { m_card->setTemplate(tpl); }
    KitchenTicketCard *card() const { return m_card; }

private:
    KitchenTicketCard *m_card;
};
