#pragma once

#include <exception>

class QString;
class QToolButton;
class QWidget;

// The dark navy title bar of a pushed page, its back button ("backButton") closing `page`.
QWidget *khoProPageBar(QWidget *page, const QString &title);

// A failure as the pages show it after "Lỗi: ": its text with the first "Exception: " dropped.
QString khoProFailureText(const std::exception_ptr &error);
