#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class StatusMessage;

// The labelled form row of the product sheets: the label above a filled field with a glyph in
// front, a thin border that takes the row's accent colour on focus, and an error line below
// that only a validation on save fills.
class ProductFormField : public QWidget {
    Q_OBJECT
public:
    // Answers the error text, or an empty text when the entry is fine.
    using Validator = std::function<QString(const QString &text)>;

    ProductFormField(const QString &label, const QString &glyph, const QColor &accent, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    QString label() const;
    void setLabel(const QString &label);
    void setHint(const QString &hint);

    void setValidator(Validator validator) { m_validator = std::move(validator); }
    // Runs the validator (none: always fine) and shows its answer.
    bool validate();
    QString error() const;
    void clearError();

    // A keyboard for numbers (touch keyboards honour the hint).
    void setNumeric(bool withDecimals = false);

private:
    QLabel *m_label;
    QLineEdit *m_edit;
    StatusMessage *m_error;
    Validator m_validator;
};
