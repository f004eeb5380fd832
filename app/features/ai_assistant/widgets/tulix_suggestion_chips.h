#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QScrollArea;

// A sideways scrolling row of rounded navy-outlined chips; a tap hands the chip's text on. Built
// once more after its first frame, so the chips are measured with the final fonts.
class TulixSuggestionChips : public QWidget {
    Q_OBJECT
public:
    TulixSuggestionChips(QStringList suggestions, std::function<void(const QString &)> onTap, QWidget *parent = nullptr);

    int fontEpoch() const { return m_fontEpoch; }
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildRow();

    QStringList m_suggestions;
    std::function<void(const QString &)> m_onTap;
    int m_fontEpoch = 0;
    bool m_firstFrame = true;
    QScrollArea *m_scroll = nullptr;
};
