#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("braskfin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Braskell Finance"));
    QApplication::setApplicationVersion(QStringLiteral(BRASKFIN_VERSION));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Braskell Finance"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
