#pragma once

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include <qcoro/qcorotask.h>

class ProviderContainer;
class QComboBox;
class QGridLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class LogViewerCard;
class LogViewerPickerField;
class LogViewerSpinner;
class QPushButton;

// The main shell's tab 14 ("Nhật ký"): the store's cloud log (`app_logs`) filtered by day range,
// time of day, staff, tag and level; copy to the clipboard; deletion of the technical rows while
// the business rows stay. Loads at once with today's rows; filters live as long as the screen.
class LogViewerScreen : public QWidget {
    Q_OBJECT
public:
    explicit LogViewerScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~LogViewerScreen() override;

    bool isLoading() const { return m_isLoading; }
    const QList<QJsonObject> &logs() const { return m_logs; }
    QStringList staffNames() const { return m_staffNames; }
    QDate rangeStart() const { return m_rangeStart; }
    QDate rangeEnd() const { return m_rangeEnd; }
    QTime startTime() const { return m_startTime; }
    QTime endTime() const { return m_endTime; }
    QString selectedStaff() const { return m_selectedStaff; }
    QString selectedTag() const { return m_selectedTag; }
    QString selectedLevel() const { return m_selectedLevel; }

    // What a person touches.
    QToolButton *copyButton() const { return m_copy; }
    QToolButton *reloadButton() const { return m_reload; }
    QToolButton *clearButton() const { return m_clear; }
    QPushButton *fetchButton() const { return m_fetch; }
    LogViewerPickerField *dateRangeField() const { return m_rangeField; }
    LogViewerPickerField *startTimeField() const { return m_startField; }
    LogViewerPickerField *endTimeField() const { return m_endField; }
    QComboBox *staffBox() const { return m_staffBox; }
    QComboBox *tagBox() const { return m_tagBox; }
    QComboBox *levelBox() const { return m_levelBox; }
    QList<LogViewerCard *> cards() const;
    QString emptyText() const;  // the text shown for an empty list, empty when not shown
    bool spinnerShown() const;
    // The filter fields in rows of two (true) or one column.
    bool filtersInTwoColumns() const { return m_twoColumns; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ProviderContainer &m_container;
    QWidget *buildAppBar();
    QWidget *buildFilterBar();
    void layoutFilters();
    void refreshContent();
    void refreshFieldTexts();
    void setLoading(bool loading);

    // True when the rows arrived; a failure shows its snack bar and keeps the rows shown.
    QCoro::Task<bool> fetchLogs();
    QCoro::Task<> fetchStaffNames();
    QCoro::Task<> clearLogs();
    QCoro::Task<bool> confirmClear();
    QCoro::Task<> pickDateRange();
    QCoro::Task<> pickTime(bool start);
    void copyToClipboard();

    bool m_isLoading = false;
    QList<QJsonObject> m_logs;
    QStringList m_staffNames;
    QString m_selectedStaff;
    QString m_selectedLevel;
    QString m_selectedTag;
    QDate m_rangeStart;
    QDate m_rangeEnd;
    QTime m_startTime{0, 0};
    QTime m_endTime{23, 59};
    bool m_twoColumns = false;
    bool m_filtersLaidOut = false;

    QToolButton *m_copy = nullptr;
    QToolButton *m_reload = nullptr;
    QToolButton *m_clear = nullptr;
    QPushButton *m_fetch = nullptr;
    LogViewerPickerField *m_rangeField = nullptr;
    LogViewerPickerField *m_startField = nullptr;
    LogViewerPickerField *m_endField = nullptr;
    QComboBox *m_staffBox = nullptr;
    QComboBox *m_tagBox = nullptr;
    QComboBox *m_levelBox = nullptr;
    QList<QWidget *> m_filterFields;  // the six labelled fields in order
    QGridLayout *m_filterGrid = nullptr;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    LogViewerSpinner *m_spinner = nullptr;
    QLabel *m_empty = nullptr;
};
