/*
 * Holds a navigation bar and a body that one ProviderView fills for the selected day; the
 * accessors expose widgets the screen itself owns.
 */
#pragma once

#include <QDateTime>
#include <QWidget>
#include <memory>

class ProviderContainer;
class ProviderView;
class QLabel;
class QPushButton;
class QVBoxLayout;
class Ref;

// "Báo Cáo": one day's checklist figures, stepped day by day (tomorrow at the latest).
class OpsReportScreen : public QWidget {
    Q_OBJECT
public:
    explicit OpsReportScreen(ProviderContainer &container, QWidget *parent = nullptr);
    ~OpsReportScreen() override;

    QPushButton *previousButton() const { return m_prev; }
    QPushButton *nextButton() const { return m_next; }
    QLabel *titleLabel() const { return m_title; }
    QDateTime selected() const { return m_selected; }
    QString shownText() const;

private:
    void build(Ref &ref);
    void step(int days);

    ProviderContainer &m_container;
    // Local time at which the screen was opened, moved by whole days from there.
    QDateTime m_selected;
    QPushButton *m_prev;
    QPushButton *m_next;
    QLabel *m_title;
    QLabel *m_subtitle;
    QVBoxLayout *m_body;
    // Replaced at each day step, which drops the old day's subscription.
    std::unique_ptr<ProviderView> m_view;
};
