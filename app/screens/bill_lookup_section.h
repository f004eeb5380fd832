#pragma once

#include <QFrame>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/repositories/bill_history_repository.h"

class ProviderContainer;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// The paid bills of the host's period with a search field; a row opens the order's detail and
// its print button prints the bill again on this device's receipt printer. The invoice tab of
// the report screen places it below its period selector.
class BillLookupSection : public QFrame {
    Q_OBJECT
public:
    static constexpr int kRowsPerStep = 30;

    // `from` and `to` are epoch milliseconds, `to` exclusive; `refresh` is the host's
    // pull-to-refresh counter.
    BillLookupSection(ProviderContainer &container, qint64 from, qint64 to, int refresh, QWidget *parent = nullptr);
    ~BillLookupSection() override;

    // Loads again when any of the three differs from what the section shows.
    void setPeriod(qint64 from, qint64 to, int refresh);

    bool isLoading() const { return m_loading; }
    QLineEdit *searchField() const { return m_search; }

private:
    QCoro::Task<> load();
    QCoro::Task<> reprint(BillHistoryEntry entry);
    const QList<BillHistoryEntry> &filtered();
    void render();
    QWidget *rowOf(const BillHistoryEntry &entry);

    ProviderContainer *m_container;
    std::weak_ptr<void> m_containerAlive;
    qint64 m_from;
    qint64 m_to;
    int m_refresh;

    QList<BillHistoryEntry> m_bills;
    quint64 m_billsVersion = 0;
    bool m_loading = true;
    std::optional<QString> m_error;
    int m_shown = kRowsPerStep;
    quint64 m_generation = 0;
    QSet<QString> m_printing;
    QSet<QString> m_reprinting;
    struct FilterCache {
        quint64 version = 0;
        QString query;
        QList<BillHistoryEntry> result;
    };
    std::optional<FilterCache> m_filter;

    QLabel *m_count;
    QLabel *m_warning;
    QLineEdit *m_search;
    QWidget *m_spinner;
    QLabel *m_errorLabel;
    QLabel *m_empty;
    QWidget *m_rows;
    QVBoxLayout *m_rowsLayout;
    QPushButton *m_more;
};
