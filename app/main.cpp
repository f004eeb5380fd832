#include <QApplication>
#include <QLabel>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QLabel w(QStringLiteral("Melvora POS"));
    w.setWindowTitle(QStringLiteral("Melvora POS"));
    w.show();
    return app.exec();
}
