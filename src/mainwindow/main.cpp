#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillon");
    // The windows arrive with the main-window work; until then, a placeholder.
    QMainWindow window;
    window.setWindowTitle("Quillon");
    window.setCentralWidget(new QLabel("Quillon"));
    window.show();
    return app.exec();
}
