// Qt's own print dialog, as the shop opens it to print a poster or a report, speaks Vietnamese:
// every text Qt asks for while drawing it, its options and its printer properties has an answer.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include "platform/qt_vietnamese_texts.h"
#include "tests/support/widgets/save_screen.h"

namespace {

// Installed last, so asked first: notes every text Qt asks for and lets the others answer.
class AskedTexts : public QTranslator {
public:
    // A null string makes Qt go on to the next translator, so the spy never changes what is shown.
    // The key is "context | source", which untranslated() splits again.
    QString translate(const char *context, const char *source, const char *, int) const override {
        asked.insert(QString::fromLatin1(context) + QStringLiteral(" | ") + QString::fromUtf8(source));
        return {};
    }
    // A QTranslator that has loaded no file reports itself empty, and installTranslator() then
    // returns false. Overriding this lets the spy be installed as one that has texts.
    bool isEmpty() const override { return false; }
    // Mutable because translate() is const; a set, so a text asked for many times is checked once.
    mutable QSet<QString> asked;
};

// Collects window title, labels, buttons, group titles and tab names. Only what would be visible
// with the root shown counts, so folded options and the pages of unselected tabs are left out.
QStringList shownTexts(QWidget *root) {
    QStringList out;
    if (!root->windowTitle().isEmpty()) out << root->windowTitle();
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(root)) continue;
        if (auto *l = qobject_cast<QLabel *>(w)) out << l->text();
        if (auto *b = qobject_cast<QAbstractButton *>(w)) out << b->text();
        if (auto *g = qobject_cast<QGroupBox *>(w)) out << g->title();
        if (auto *t = qobject_cast<QTabWidget *>(w))
            for (int i = 0; i < t->count(); ++i) out << t->tabText(i);
    }
    out.removeAll(QString());
    out.removeAll(QStringLiteral("..."));
    return out;
}

// The match is exact, including the "&" that marks the shortcut key. Null means that no visible
// button has the text, so callers check it before clicking.
QAbstractButton *buttonNamed(QWidget *root, const QString &text) {
    for (QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->isVisibleTo(root) && b->text() == text) return b;
    return nullptr;
}

}  // namespace

class TestQtVietnameseTexts : public QObject {
    Q_OBJECT

    QtVietnameseTexts m_texts;

    // What Qt asked for in the dialogs' own classes and got no Vietnamese for.
    QStringList untranslated(const QSet<QString> &asked) const {
        static const QStringList dialogs{QStringLiteral("QPrintDialog"), QStringLiteral("QPrintWidget"),
                                         QStringLiteral("QPrintSettingsOutput"), QStringLiteral("QPrintPropertiesDialog"),
                                         QStringLiteral("QPrintPropertiesWidget"), QStringLiteral("QPageSetupWidget"),
                                         QStringLiteral("QPlatformTheme")};
        QStringList missing;
        for (const QString &entry : asked) {
            const QString context = entry.section(QStringLiteral(" | "), 0, 0);
            // Taking everything from the second part on keeps a source whole even if it contains "
            // | " itself.
            const QString source = entry.section(QStringLiteral(" | "), 1);
            // The forms' own names and the file button's dots are never shown.
            if (!dialogs.contains(context) || source == QLatin1String("Form") || source == QLatin1String("...")) continue;
            // The texts are asked directly and not through the application, so an answer from
            // another translator cannot hide a gap.
            if (m_texts.translate(context.toLatin1().constData(), source.toUtf8().constData()).isEmpty()) missing << entry;
        }
        // A QSet has no stable order; sorting gives the same failure message on each run.
        missing.sort();
        return missing;
    }

private slots:
    void initTestCase() {
        loadTestFonts();
        QtVietnameseTexts::install(*qApp);
    }

    void thePrintDialogItsOptionsAndItsPrinterPropertiesAreVietnamese() {
        AskedTexts spy;
        // The spy goes in before the dialog is built, because Qt asks for many texts while
        // constructing it. Being newer than the texts from initTestCase(), it is asked ahead of
        // them.
        qApp->installTranslator(&spy);
        QPrinter printer;
        QPrintDialog dialog(&printer);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QAbstractButton *options = buttonNamed(&dialog, QStringLiteral("&Tùy chọn >>"));
        QVERIFY2(options, qPrintable(shownTexts(&dialog).join(QStringLiteral(" / "))));
        QTest::mouseClick(options, Qt::LeftButton);
        // The arrows turn from ">>" to "<<" once the options are unfolded, so the texts are read
        // only after that.
        QTRY_VERIFY(buttonNamed(&dialog, QStringLiteral("&Tùy chọn <<")));
        const QStringList shown = shownTexts(&dialog);
        for (const QString &text : {QStringLiteral("In"), QStringLiteral("Máy in"), QStringLiteral("&In"), QStringLiteral("Hủy"),
                                    QStringLiteral("Phạm vi in"), QStringLiteral("Số bản:")})
            QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" not in ") + shown.join(QStringLiteral(" / "))));
        QVERIFY(!saveScreen(&dialog, QStringLiteral("qt_print_dialog_vi")).isEmpty());

        // "Thuộc tính" opens the printer properties as a window of their own.
        QStringList propertiesShown;
        // The properties dialog runs its own event loop inside the click below, so nothing after
        // the click runs until it closes. This callback is queued beforehand, fires within that
        // loop and leaves its findings in propertiesShown.
        QTimer::singleShot(0, this, [&propertiesShown, &dialog] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *d = qobject_cast<QDialog *>(w);
                if (!d || d == &dialog || !d->isVisible()) continue;
                propertiesShown = shownTexts(d);
                saveScreen(d, QStringLiteral("qt_print_properties_vi"));
                // Closing the dialog ends its event loop and lets the click return.
                d->reject();
            }
        });
        QAbstractButton *properties = buttonNamed(&dialog, QStringLiteral("&Thuộc tính"));
        QVERIFY(properties);
        QTest::mouseClick(properties, Qt::LeftButton);
        // An empty list here means that the callback met no second visible dialog.
        QVERIFY2(propertiesShown.contains(QStringLiteral("Thuộc tính máy in")), qPrintable(propertiesShown.join(QStringLiteral(" / "))));
        QVERIFY(propertiesShown.contains(QStringLiteral("Hướng giấy")));
        qApp->removeTranslator(&spy);
        // By now the set holds what both dialogs asked for, including texts that were requested
        // but not visible.
        QCOMPARE(untranslated(spy.asked), QStringList());
    }
};

QTEST_MAIN(TestQtVietnameseTexts)
#include "test_qt_vietnamese_texts.moc"
