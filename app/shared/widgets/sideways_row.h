#pragma once

class QHBoxLayout;
class QScrollArea;
class QWidget;

// A row of chips that stays on one line and scrolls sideways when it is wider than its place,
// instead of wrapping onto further lines. Fill the returned row, then call fitSidewaysRow once.
struct SidewaysRow {
    QScrollArea *area;
    QHBoxLayout *row;
};
SidewaysRow makeSidewaysRow(const char *objectName, QWidget *parent = nullptr);
// As high as its chips; a stretch after the last keeps them at the start.
void fitSidewaysRow(const SidewaysRow &row);
