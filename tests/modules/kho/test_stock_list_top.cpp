// The way back to the top of a long stock list: the footer's "Lên đầu trang" link over the
// table, the round button floating over the cards, each shown only past 180 px and scrolling
// back in 300 ms, with a wheel and a tap as a person uses them.
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QListView>
#include <QWheelEvent>
#include <QtTest>

#include "core/clock/clock.h"
#include "core/theme/app_theme.h"
#include "screens/inventory_screen.h"
#include "tests/support/widgets/press.h"
#include "tests/support/widgets/save_screen.h"

namespace {

QList<StockItem> products(int count) {
    QList<StockItem> out;
    for (int n = 1; n <= count; ++n) {
        StockItem i;
        i.id = QStringLiteral("p%1").arg(n);
        i.name = QStringLiteral("Món %1").arg(n, 3, 10, QLatin1Char('0'));
        i.unit = QStringLiteral("phần");
        i.category = n % 2 ? QStringLiteral("Đồ ăn") : QStringLiteral("Đồ uống");
        i.stockQty = Decimal(10);
        i.isAvailable = true;
        i.isActive = true;
        out << i;
    }
    return out;
}

// One notch of a mouse wheel over the middle of `view` (negative: down the list).
void wheel(QAbstractItemView *view, int notches) {
    QWidget *port = view->viewport();
    const QPointF at = QRectF(port->rect()).center();
    QWheelEvent event(at, port->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(port, &event);
    settlePendingEvents();
}

}  // namespace

class TestStockListTop : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    StockList *m_list = nullptr;

    void open(int width) {
        m_window = std::make_unique<QWidget>();
        m_window->resize(width, 700);
        auto *col = new QVBoxLayout(m_window.get());
        col->setContentsMargins(0, 0, 0, 0);
        m_list = new StockList;
        col->addWidget(m_list);
        StockList::Input in;
        in.source = products(500);
        in.category = QStringLiteral("Tất cả");
        in.emptyText = QStringLiteral("Chưa có món nào");
        m_list->setInput(in);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        settlePendingEvents();
    }
    // Wheels down (or up) until the list is past (or back within) `offset` px, a notch at a time.
    static void wheelTo(QAbstractItemView *view, int offset) {
        for (int n = 0; n < 400 && view->verticalScrollBar()->value() <= offset; ++n) wheel(view, -1);
        QVERIFY(view->verticalScrollBar()->value() > offset);
    }

private Q_SLOTS:
    void initTestCase() { installTheme(); }
    void cleanup() { m_window.reset(); }

    void theTablesFooterLinkTakesTheListBackUp() {
        ScopedTestClock clock;
        open(1100);
        QTableView *table = m_list->table();
        QVERIFY(table->isVisible());
        QCOMPARE(m_list->footer()->text(), QString("Hiển thị 500 / 500 món"));
        QVERIFY(!m_list->topLink()->isVisible());
        QVERIFY(!m_list->topButton()->isVisible());
        wheel(table, -1);
        QVERIFY(table->verticalScrollBar()->value() > 0);
        QVERIFY(table->verticalScrollBar()->value() <= 180 || m_list->topLink()->isVisible());
        wheelTo(table, 180);
        QVERIFY(m_list->topLink()->isVisible());
        QCOMPARE(m_list->topLink()->text(), QString("Lên đầu trang"));
        QVERIFY(!m_list->topButton()->isVisible());
        // In the footer's right end, on the footer's line.
        const QRect link(m_list->topLink()->mapTo(m_list, QPoint()), m_list->topLink()->size());
        const QRect footer(m_list->footer()->mapTo(m_list, QPoint()), m_list->footer()->size());
        QVERIFY(link.left() > footer.right() - 4 && link.right() <= m_list->width());
        QVERIFY(std::abs(link.center().y() - footer.center().y()) <= 2);
        saveScreen(m_window.get(), "stock_list_top_link_1100");
        // Back within 180 px: gone.
        for (int n = 0; n < 100 && table->verticalScrollBar()->value() > 180; ++n) wheel(table, 1);
        QVERIFY(!m_list->topLink()->isVisible());
        wheelTo(table, 2000);
        const int from = table->verticalScrollBar()->value();
        PRESS(m_list->topLink());
        clock->advance(std::chrono::milliseconds(150));
        const int half = table->verticalScrollBar()->value();
        QVERIFY2(half > 0 && half < from / 4, qPrintable(QString::number(half)));  // eased out: most of the way
        clock->advance(std::chrono::milliseconds(150));
        QCOMPARE(table->verticalScrollBar()->value(), 0);
        settlePendingEvents();
        QVERIFY(!m_list->topLink()->isVisible());
    }

    // The table's headings start where their cells' text starts and the columns span the table,
    // however the window was sized before the table had its width.
    void theHeadingsStandOverTheirColumns() {
        open(1366);
        QTableView *table = m_list->table();
        QHeaderView *header = table->horizontalHeader();
        QCOMPARE(header->sectionPosition(StockTableModel::Menu) + header->sectionSize(StockTableModel::Menu),
                 table->viewport()->width());
        for (int c : {StockTableModel::Picture, StockTableModel::Name, StockTableModel::Category, StockTableModel::Stock,
                      StockTableModel::Price, StockTableModel::Status}) {
            const int heading = m_list->model()->headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt();
            QVERIFY2(heading & Qt::AlignLeft, qPrintable(QString::number(c)));
            const QVariant cell = m_list->model()->data(m_list->model()->index(0, c), Qt::TextAlignmentRole);
            QVERIFY(!cell.isValid() || (cell.toInt() & Qt::AlignLeft));
        }
        QCOMPARE(m_list->model()->headerData(StockTableModel::Menu, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        QCOMPARE(m_list->model()->data(m_list->model()->index(0, StockTableModel::Menu), Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignCenter));
        // The name heading's first ink is within a few pixels of the first name's.
        const auto firstInk = [](const QImage &img, QRect area) {
            for (int x = area.left(); x <= area.right(); ++x)
                for (int y = area.top(); y <= area.bottom(); ++y)
                    if (img.pixelColor(x, y).lightness() < 140) return x;
            return -1;
        };
        const QImage shot = m_window->grab().toImage();
        const QPoint origin = table->mapTo(m_window.get(), QPoint());
        const QRect headingArea(origin.x() + header->sectionPosition(StockTableModel::Name), origin.y() + 4,
                                header->sectionSize(StockTableModel::Name), header->height() - 8);
        const QRect cell = table->visualRect(m_list->model()->index(0, StockTableModel::Name));
        const QPoint cellAt = table->viewport()->mapTo(m_window.get(), cell.topLeft());
        const QRect cellArea(cellAt.x(), cellAt.y() + 4, cell.width(), cell.height() - 8);
        const int headingInk = firstInk(shot, headingArea), cellInk = firstInk(shot, cellArea);
        QVERIFY(headingInk > 0 && cellInk > 0);
        QVERIFY2(std::abs(headingInk - cellInk) <= 3, qPrintable(QStringLiteral("%1 vs %2").arg(headingInk).arg(cellInk)));
        saveScreen(m_window.get(), "stock_list_headings_1366");
    }

    void theCardsFloatingButtonTakesTheListBackUp() {
        ScopedTestClock clock;
        open(420);
        QListView *cards = m_list->cards();
        QVERIFY(cards->isVisible());
        QVERIFY(!m_list->topButton()->isVisible());
        wheelTo(cards, 180);
        QPushButton *up = m_list->topButton();
        QVERIFY(up->isVisible());
        QVERIFY(!m_list->topLink()->isVisible());
        QCOMPARE(up->toolTip(), QString("Lên đầu trang"));
        // 12 px from the list's bottom right corner.
        QCOMPARE(up->geometry().right(), cards->width() - 13);
        QCOMPARE(up->geometry().bottom(), cards->height() - 13);
        saveScreen(m_window.get(), "stock_list_top_button_420");
        PRESS(up);
        clock->advance(std::chrono::milliseconds(300));
        QCOMPARE(cards->verticalScrollBar()->value(), 0);
        settlePendingEvents();
        QVERIFY(!up->isVisible());
    }
};

QTEST_MAIN(TestStockListTop)
#include "test_stock_list_top.moc"
